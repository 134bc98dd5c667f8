/*
 * Describes the panel to Qt Designer, creates instances of it and registers the factory through
 * which Designer edits their pages. The descriptive methods and domXml supply the widget-box
 * entry, while initialize connects the factory to the form editor's extension manager and
 * createWidget makes the panels.
 */
#include "fold_panel_plugin.h"

#include "fold_panel.h"
#include "fold_panel_extension_factory.h"

#include <QIcon>
#include <QtDesigner/QDesignerContainerExtension>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QExtensionManager>

FoldPanelPlugin::FoldPanelPlugin(QObject* parent) : QObject(parent) {}

QString FoldPanelPlugin::name() const
{
    return QStringLiteral("FoldPanel");
}

QString FoldPanelPlugin::group() const
{
    return QStringLiteral("Custom Widgets");
}

QString FoldPanelPlugin::toolTip() const
{
    return QString();
}

QString FoldPanelPlugin::whatsThis() const
{
    return QString();
}

QString FoldPanelPlugin::includeFile() const
{
    return QStringLiteral("FoldPanel.h");
}

QIcon FoldPanelPlugin::icon() const
{
    return QIcon();
}

bool FoldPanelPlugin::isContainer() const
{
    return true;
}

QWidget* FoldPanelPlugin::createWidget(QWidget* parent)
{
    return new FoldPanel(parent);
}

bool FoldPanelPlugin::isInitialized() const
{
    return initialized;
}

void FoldPanelPlugin::initialize(QDesignerFormEditorInterface* core)
{
    // A second call would register another factory for the same id, so it ends here.
    if (initialized)
        return;
    QExtensionManager* manager = core->extensionManager();
    // The manager owns the factory (its parent).
    auto* factory = new FoldPanelExtensionFactory(manager);
    // The id has to be the one createExtension compares with, or the factory would answer null to
    // requests made under it.
    manager->registerExtensions(factory, Q_TYPEID(QDesignerContainerExtension));
    initialized = true;
}

// The class named in the XML has to agree with name(), by which Designer knows the widget.
QString FoldPanelPlugin::domXml() const
{
    // A panel placed from the widget box arrives with one plain page; Designer adds more pages
    // through addPage.
    return QStringLiteral(
        "<ui language=\"c++\">\n"
        "    <widget class=\"FoldPanel\" name=\"foldPanel\">\n"
        "        <widget class=\"QWidget\" name=\"contentWidget\" />\n"
        "    </widget>\n"
        "    <customwidgets>\n"
        "        <customwidget>\n"
        "            <class>FoldPanel</class>\n"
        "            <extends>QWidget</extends>\n"
        "            <addpagemethod>addPage</addpagemethod>\n"
        "        </customwidget>\n"
        "    </customwidgets>\n"
        "</ui>");
}
