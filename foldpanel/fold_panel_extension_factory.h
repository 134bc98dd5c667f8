#ifndef TAVROSA_FOLDPANEL_FOLD_PANEL_EXTENSION_FACTORY_H
#define TAVROSA_FOLDPANEL_FOLD_PANEL_EXTENSION_FACTORY_H

#include <QtDesigner/QExtensionFactory>

class QExtensionManager;

// Hands Designer a container extension for FoldPanel objects, and nothing for anything else.
class FoldPanelExtensionFactory : public QExtensionFactory
{
    Q_OBJECT

public:
    explicit FoldPanelExtensionFactory(QExtensionManager* parent = nullptr);

protected:
    QObject* createExtension(QObject* object, const QString& iid, QObject* parent) const override;
};

#endif
