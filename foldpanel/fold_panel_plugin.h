/*
 * Combines a QObject, which Qt can load as a plug-in, with the interface through which Designer
 * learns about a custom widget. The only state is whether initialize has run; the descriptive
 * overrides give the same answers before and after it.
 */
#ifndef TAVROSA_FOLDPANEL_FOLD_PANEL_PLUGIN_H
#define TAVROSA_FOLDPANEL_FOLD_PANEL_PLUGIN_H

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// The Qt Designer custom-widget plug-in that offers FoldPanel as a container in the widget box.
class FoldPanelPlugin : public QObject, public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QDesignerCustomWidgetInterface_iid)
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    explicit FoldPanelPlugin(QObject* parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget* createWidget(QWidget* parent) override;
    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface* core) override;
    QString domXml() const override;

private:
    // Set at the end of initialize, once the factory is registered, and not cleared again.
    bool initialized = false;
};

#endif
