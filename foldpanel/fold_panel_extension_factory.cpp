/*
 * Builds a new container extension when a panel is asked for under the container interface's id,
 * and answers null otherwise.
 */
#include "fold_panel_extension_factory.h"

#include "fold_panel.h"
#include "fold_panel_container_extension.h"

#include <QtDesigner/QDesignerContainerExtension>
#include <QtDesigner/QExtensionManager>

FoldPanelExtensionFactory::FoldPanelExtensionFactory(QExtensionManager* parent) : QExtensionFactory(parent)
{
}

QObject* FoldPanelExtensionFactory::createExtension(QObject* object, const QString& iid, QObject* parent) const
{
    auto* panel = qobject_cast<FoldPanel*>(object);
    // A null object ends here too, since qobject_cast of null gives null.
    if (!panel || iid != Q_TYPEID(QDesignerContainerExtension))
        return nullptr;
    return new FoldPanelContainerExtension(panel, parent);
}
