// Loads the fold-panel library the way Qt Designer does: through QPluginLoader, by its metadata
// and plug-in object, without linking it.
#include <QJsonObject>
#include <QPluginLoader>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtDesigner/QDesignerContainerExtension>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QExtensionManager>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts registrations and keeps the factories so a test can ask them directly.
class RecordingExtensionManager : public QExtensionManager
{
public:
    explicit RecordingExtensionManager(QObject* parent) : QExtensionManager(parent) {}
    // Records the call, then forwards it to the base class; without the forwarding, later lookups
    // through the manager would find no factory.
    void registerExtensions(QAbstractExtensionFactory* factory, const QString& iid) override
    {
        registrations.append(iid);
        factories.append(factory);
        QExtensionManager::registerExtensions(factory, iid);
    }
    QStringList registrations;
    QList<QAbstractExtensionFactory*> factories;
};

// Gives each test its own loader and the plug-in's interface pointer. The library is not linked,
// so tests reach the panel only through Designer interfaces, QWidget and the meta-object.
class FoldPanelPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loader.setFileName(QStringLiteral(TAV_FOLDPANEL_LIBRARY));
        // Loads the library if needed and returns its root object, or null on failure, in which
        // case errorString holds the reason.
        QObject* instance = loader.instance();
        ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
        plugin = qobject_cast<QDesignerCustomWidgetInterface*>(instance);
        ASSERT_NE(plugin, nullptr);
    }

    QPluginLoader loader;
    // Borrowed from the loader's root object, so it dangles as soon as that object is deleted.
    QDesignerCustomWidgetInterface* plugin = nullptr;
};

TEST_F(FoldPanelPluginTest, MetadataNamesTheCustomWidgetInterfaceAndClass)
{
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value(QStringLiteral("IID")).toString(), QStringLiteral(QDesignerCustomWidgetInterface_iid));
    EXPECT_EQ(meta.value(QStringLiteral("className")).toString(), QStringLiteral("FoldPanelPlugin"));
    // Empty because the plug-in embeds no JSON of its own; the interface id and class name sit
    // beside this object, not in it.
    EXPECT_TRUE(meta.value(QStringLiteral("MetaData")).toObject().isEmpty());
    // One plug-in object for as long as it lives, not a custom-widget collection.
    EXPECT_EQ(loader.instance(), loader.instance());
    EXPECT_EQ(qobject_cast<QDesignerCustomWidgetCollectionInterface*>(loader.instance()), nullptr);
}

TEST_F(FoldPanelPluginTest, DescribesTheWidgetForTheWidgetBox)
{
    EXPECT_EQ(plugin->name(), QStringLiteral("FoldPanel"));
    EXPECT_EQ(plugin->group(), QStringLiteral("Custom Widgets"));
    EXPECT_EQ(plugin->toolTip(), QString());
    EXPECT_EQ(plugin->whatsThis(), QString());
    EXPECT_EQ(plugin->includeFile(), QStringLiteral("FoldPanel.h"));
    EXPECT_TRUE(plugin->icon().isNull());
    EXPECT_TRUE(plugin->isContainer());
    EXPECT_EQ(plugin->codeTemplate(), QString());
}

TEST_F(FoldPanelPluginTest, DomXmlIsTheTwelveLineTemplate)
{
    // Compared line by line so that a mismatch shows the differing line. Indentation counts, and a
    // trailing newline would fail by adding an empty thirteenth element.
    const QString xml = plugin->domXml();
    const QStringList lines = xml.split(QLatin1Char('\n'));
    const QStringList expected = {
        QStringLiteral("<ui language=\"c++\">"),
        QStringLiteral("    <widget class=\"FoldPanel\" name=\"foldPanel\">"),
        QStringLiteral("        <widget class=\"QWidget\" name=\"contentWidget\" />"),
        QStringLiteral("    </widget>"),
        QStringLiteral("    <customwidgets>"),
        QStringLiteral("        <customwidget>"),
        QStringLiteral("            <class>FoldPanel</class>"),
        QStringLiteral("            <extends>QWidget</extends>"),
        QStringLiteral("            <addpagemethod>addPage</addpagemethod>"),
        QStringLiteral("        </customwidget>"),
        QStringLiteral("    </customwidgets>"),
        QStringLiteral("</ui>"),
    };
    EXPECT_EQ(lines, expected);

    // The reader also reports atEnd after an error, so the loop ends on malformed XML and hasError
    // tells the two cases apart.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
}

TEST_F(FoldPanelPluginTest, CreatesAPanelWithTheGivenParent)
{
    // The form owns the created panel as its child, so nothing here deletes it.
    QWidget form;
    QWidget* widget = plugin->createWidget(&form);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), "FoldPanel");
    EXPECT_EQ(widget->parentWidget(), &form);
    // Read by property name, since the panel's class is not available to this test at compile
    // time.
    EXPECT_EQ(widget->property("title").toString(), QStringLiteral("Title"));
    EXPECT_TRUE(widget->property("open").toBool());
}

// Designer initialises each plug-in object once per form editor; the held object is replaced by a
// fresh one here so that the test does not depend on what earlier tests did with it.
class FoldPanelExtensionTest : public FoldPanelPluginTest
{
protected:
    void SetUp() override
    {
        FoldPanelPluginTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function; without this check
        // the code below would use a null plug-in.
        if (HasFatalFailure())
            return;
        // Once the root object is gone, the next instance() call creates a new one. The plugin
        // pointer set by the base class dangles from here until it is assigned again.
        delete loader.instance();
        plugin = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
        ASSERT_NE(plugin, nullptr);
        ASSERT_FALSE(plugin->isInitialized());
        core = std::make_unique<FormEditor>();
        manager = core->manager;
        // Created without a parent, so the unique_ptr is its sole owner.
        panel.reset(plugin->createWidget(nullptr));
    }
    void TearDown() override
    {
        panel.reset();  // before the factory that holds its extension goes
        core.reset();
    }

    // Asks the manager as Designer would: it tries the registered factories for the container
    // interface and gives null when none answers.
    QDesignerContainerExtension* container(QObject* object)
    {
        return qt_extension<QDesignerContainerExtension*>(manager, object);
    }

    // The form editor owns its extension manager, which owns the registered factories.
    struct FormEditor : QDesignerFormEditorInterface {
        // The manager is a child of the editor and goes with it, so resetting core also
        // invalidates the fixture's manager pointer.
        FormEditor() : manager(new RecordingExtensionManager(this)) { setExtensionManager(manager); }
        RecordingExtensionManager* manager;
    };

    std::unique_ptr<FormEditor> core;
    RecordingExtensionManager* manager = nullptr;
    std::unique_ptr<QWidget> panel;
};

TEST_F(FoldPanelExtensionTest, InitializeRegistersTheContainerFactoryOnce)
{
    plugin->initialize(core.get());
    EXPECT_TRUE(plugin->isInitialized());
    // The second call must leave the manager untouched; a repeated registration would make the
    // count 2.
    plugin->initialize(core.get());
    ASSERT_EQ(manager->registrations.size(), 1);
    EXPECT_EQ(manager->registrations.front(), QStringLiteral("org.qt-project.Qt.Designer.Container"));
    // The factory interface is not itself a QObject, hence the cross cast. Having the manager as
    // parent is what gets the factory deleted with it.
    EXPECT_EQ(dynamic_cast<QObject*>(manager->factories.front())->parent(), manager);
}

TEST_F(FoldPanelExtensionTest, FactoryAnswersOnlyForAFoldPanelAndTheContainerInterface)
{
    plugin->initialize(core.get());
    ASSERT_EQ(manager->factories.size(), 1);
    QAbstractExtensionFactory* factory = manager->factories.front();
    const QString containerIid = Q_TYPEID(QDesignerContainerExtension);

    QWidget plain;
    QObject notAWidget;
    // Object type and interface id must both match: the first two calls have the right id on the
    // wrong object, the next two the right panel with a wrong or empty id.
    EXPECT_EQ(factory->extension(&plain, containerIid), nullptr);
    EXPECT_EQ(factory->extension(&notAWidget, containerIid), nullptr);
    EXPECT_EQ(factory->extension(panel.get(), QStringLiteral("org.qt-project.Qt.Designer.TaskMenu")), nullptr);
    EXPECT_EQ(factory->extension(panel.get(), QString()), nullptr);
    EXPECT_EQ(container(&plain), nullptr);

    QObject* extension = factory->extension(panel.get(), containerIid);
    ASSERT_NE(extension, nullptr);
    EXPECT_STREQ(extension->metaObject()->className(), "FoldPanelContainerExtension");
    // The lookup through the manager must return the same extension the factory just gave, not a
    // second one for the same panel.
    EXPECT_EQ(container(panel.get()), qobject_cast<QDesignerContainerExtension*>(extension));
}

TEST_F(FoldPanelExtensionTest, ContainerPageCallsReachThePanel)
{
    plugin->initialize(core.get());
    QDesignerContainerExtension* pages = container(panel.get());
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count(), 0);
    // An empty panel has no current page, reported as -1. canRemove still answers true here, so it
    // does not depend on the index being valid.
    EXPECT_EQ(pages->currentIndex(), -1);
    EXPECT_TRUE(pages->canAddWidget());
    EXPECT_TRUE(pages->canRemove(0));

    // The pages start without a parent; adding them hands them to the panel, which deletes those
    // still inside it.
    auto* a = new QWidget;
    auto* b = new QWidget;
    auto* c = new QWidget;
    pages->addWidget(a);
    pages->addWidget(c);
    // Inserted between the other two, so that index order and insertion order differ; the size
    // check at the end depends on b being the latest insertion.
    pages->insertWidget(1, b);
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->widget(0), a);
    EXPECT_EQ(pages->widget(1), b);
    EXPECT_EQ(pages->widget(2), c);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(panel->isAncestorOf(b));

    pages->setCurrentIndex(2);
    EXPECT_EQ(pages->currentIndex(), 2);

    // Removal takes the page out without deleting it: Designer keeps it for undo.
    QPointer<QWidget> removed(b);
    pages->remove(1);
    EXPECT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->widget(1), c);
    ASSERT_FALSE(removed.isNull());
    for (int i = 0; i < pages->count(); ++i)
        EXPECT_NE(pages->widget(i), b);
    // After removal the page belongs to the caller, so the test has to free it.
    delete b;
    // Two pages remain, yet the hint falls back to the default 200x150 instead of picking one of
    // them.
    EXPECT_EQ(panel->sizeHint(), QSize(200, 150));  // the removed page was inserted last
}

TEST_F(FoldPanelExtensionTest, DeletedPluginObjectIsReplacedOnTheNextRequest)
{
    plugin->initialize(core.get());
    QPointer<QObject> held(loader.instance());
    // The fixture's plugin pointer dangles after this line, so it is pointed at the replacement
    // below.
    delete held.data();
    auto* next = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->isInitialized());
    plugin = next;
}

}  // namespace
