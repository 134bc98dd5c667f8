/*
 * Joins Qt's object system to Designer's container interface for one panel; the overrides share
 * nothing but the pointer given at construction.
 */
#ifndef TAVROSA_FOLDPANEL_FOLD_PANEL_CONTAINER_EXTENSION_H
#define TAVROSA_FOLDPANEL_FOLD_PANEL_CONTAINER_EXTENSION_H

#include <QObject>
#include <QtDesigner/QDesignerContainerExtension>

class FoldPanel;

// Lets Designer's form editor add, insert, remove and switch the pages of one FoldPanel.
class FoldPanelContainerExtension : public QObject, public QDesignerContainerExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerContainerExtension)

public:
    FoldPanelContainerExtension(FoldPanel* panel, QObject* parent);

    int count() const override;
    QWidget* widget(int index) const override;
    int currentIndex() const override;
    void setCurrentIndex(int index) override;
    void addWidget(QWidget* page) override;
    void insertWidget(int index, QWidget* page) override;
    void remove(int index) override;

private:
    // Not owned. A plain pointer does not notice the panel's destruction, so this object must not
    // be used after it.
    FoldPanel* panel;
};

#endif
