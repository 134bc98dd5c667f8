/*
 * Tests the fold panel directly, through its public methods, its meta-object and simulated clicks.
 * The inner widgets are found by accessible name or type, so those names are part of what the
 * tests rely on. One open state ties the checks together: toggling it from code, the title bar or
 * the check box must show or hide the page stack and switch the size hints. While open, the hints
 * come from the page inserted last, or from a stored size when there is none to consult; while
 * closed, only the title bar's height counts. A QApplication has to exist before any of these
 * tests run.
 */
#include "foldpanel/FoldPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMetaObject>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Searches the whole child tree and returns the first match, or null. With T as QWidget every
// widget is a candidate, so the accessible name alone decides.
template <typename T>
T* childByAccessibleName(const FoldPanel& panel, const char* name)
{
    for (T* child : panel.findChildren<T*>())
        if (child->accessibleName() == QLatin1String(name))
            return child;
    return nullptr;
}

QLabel* titleLabel(const FoldPanel& panel)
{
    return childByAccessibleName<QLabel>(panel, FoldPanel::kTitleLabelAccessibleName);
}

QWidget* titleBar(const FoldPanel& panel)
{
    return childByAccessibleName<QWidget>(panel, FoldPanel::kTitleWidgetAccessibleName);
}

QCheckBox* stateBox(const FoldPanel& panel)
{
    return childByAccessibleName<QCheckBox>(panel, FoldPanel::kStateCheckBoxAccessibleName);
}

// Found by type, so a page containing a QStackedWidget of its own would make the result ambiguous.
QStackedWidget* stack(const FoldPanel& panel)
{
    return panel.findChild<QStackedWidget*>();
}

// Sends a press as a window system would: the pressed button is among the held buttons.
bool press(QWidget* target, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), button, held, Qt::NoModifier);
    // Delivered synchronously, so event filters and handlers have finished when this returns and
    // the state can be checked at once.
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// A page whose own hint is known: a fixed-size button in a layout.
QWidget* pageWithContent(int height)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Without margins the page's height hint is exactly the button's, so pageWithContent(300)
    // hints 300.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QStringLiteral("x"));
    button->setFixedSize(50, height);
    layout->addWidget(button);
    return page;
}

TEST(FoldPanel, NewPanelIsOpenTitledAndEmpty)
{
    FoldPanel panel;
    EXPECT_TRUE(panel.isOpen());
    EXPECT_EQ(panel.count(), 0);
    EXPECT_EQ(panel.currentIndex(), -1);
    EXPECT_EQ(panel.widget(0), nullptr);
    EXPECT_EQ(panel.getTitle(), QStringLiteral("Title"));
    EXPECT_EQ(panel.sizeHint(), QSize(200, 150));
    EXPECT_EQ(panel.minimumSizeHint(), QSize(200, 150));
    ASSERT_NE(titleLabel(panel), nullptr);
    ASSERT_NE(titleBar(panel), nullptr);
    ASSERT_NE(stateBox(panel), nullptr);
    EXPECT_EQ(titleBar(panel)->height(), 40);
    EXPECT_EQ(stateBox(panel)->text(), QString());

    panel.setTitle(QStringLiteral("Render settings"));
    EXPECT_EQ(panel.getTitle(), QStringLiteral("Render settings"));
    EXPECT_EQ(titleLabel(panel)->text(), QStringLiteral("Render settings"));
}

TEST(FoldPanel, ClosingHidesPagesAndShrinksToTitleBar)
{
    FoldPanel panel;
    panel.addPage(pageWithContent(90));
    panel.show();
    panel.resize(320, 260);
    // Lets the show and resize events arrive, so that the panel has taken in the new size before
    // it is closed.
    QCoreApplication::processEvents();

    panel.setOpenState(false);
    EXPECT_FALSE(panel.isOpen());
    // isHidden reports the widget's own hide flag, while isVisible would also depend on whether
    // the parent is shown.
    EXPECT_TRUE(stack(panel)->isHidden());
    EXPECT_FALSE(stateBox(panel)->isChecked());
    // Closed, the hint keeps the current width of 320 and takes the title bar's 40 as its height;
    // the minimum width stays at 200.
    EXPECT_EQ(panel.sizeHint(), QSize(320, 40));
    EXPECT_EQ(panel.minimumSizeHint(), QSize(200, 40));

    panel.setOpenState(true);
    EXPECT_TRUE(panel.isOpen());
    EXPECT_FALSE(stack(panel)->isHidden());
    // Only the width is compared, because with a page inside the open height follows the page and
    // not the earlier 260.
    EXPECT_EQ(panel.sizeHint().width(), 320);
}

TEST(FoldPanel, OpenHeightSurvivesAClosedPeriod)
{
    FoldPanel panel;  // no page: the stored size is the open hint
    panel.show();
    panel.resize(300, 250);
    QCoreApplication::processEvents();
    ASSERT_EQ(panel.sizeHint(), QSize(300, 250));

    panel.setOpenState(false);
    QCoreApplication::processEvents();
    panel.resize(280, 40);  // resized while closed: the width is kept, the height is not
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.sizeHint(), QSize(280, 40));

    panel.setOpenState(true);
    // The width comes from the resize while closed, the height from before closing. Had the closed
    // resize been stored whole, this would give 280x40.
    EXPECT_EQ(panel.sizeHint(), QSize(280, 250));
}

TEST(FoldPanel, TitleBarPressesToggleOnlyForTheLeftButtonAlone)
{
    struct Case {
        const char* what;
        Qt::MouseButton button;
        Qt::MouseButtons held;
        bool toggles;
    };
    // In the last case the pressed button is still the left one, but the held set has two buttons,
    // so testing the button alone would toggle wrongly.
    const Case cases[] = {
        {"left", Qt::LeftButton, Qt::LeftButton, true},
        {"right", Qt::RightButton, Qt::RightButton, false},
        {"middle", Qt::MiddleButton, Qt::MiddleButton, false},
        {"left with right held", Qt::LeftButton, Qt::LeftButton | Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        for (int onLabel = 0; onLabel < 2; ++onLabel) {
            SCOPED_TRACE(std::string(c.what) + (onLabel ? " on label" : " on title bar"));
            // A fresh panel for each case, so every press starts from the open state and isOpen
            // must equal !toggles afterwards.
            FoldPanel panel;
            QWidget* target = onLabel ? static_cast<QWidget*>(titleLabel(panel)) : titleBar(panel);
            press(target, c.button, c.held);
            EXPECT_EQ(panel.isOpen(), !c.toggles);
            EXPECT_EQ(stack(panel)->isHidden(), c.toggles);
            if (c.toggles) {
                press(target, c.button, c.held);  // and back
                EXPECT_TRUE(panel.isOpen());
            }
        }
    }
}

// The filter consumes the press it acts on, so the label never sees it.
TEST(FoldPanel, ConsumedPressDoesNotReachTheLabel)
{
    struct Spy : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++presses;
            // Returning false lets the event continue, so the spy counts presses without changing
            // their course.
            return false;
        }
    };
    FoldPanel panel;
    Spy spy;
    // Installed after the panel's filter, so it runs first; a second spy sees what passes on.
    QLabel* label = titleLabel(panel);
    // Qt runs the most recently installed filter first. Putting the panel's filter back after the
    // spy lets it act first, and the spy then counts only what it lets through.
    label->removeEventFilter(&panel);
    label->installEventFilter(&spy);
    label->installEventFilter(&panel);
    press(label, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(spy.presses, 0);
    EXPECT_FALSE(panel.isOpen());
    press(label, Qt::RightButton, Qt::RightButton);
    // The right button is not consumed, so the count goes from 0 to 1 while the panel stays
    // closed.
    EXPECT_EQ(spy.presses, 1);
    EXPECT_FALSE(panel.isOpen());
}

TEST(FoldPanel, CheckBoxClickTogglesThroughItsOwnHandling)
{
    FoldPanel panel;
    panel.show();
    QCoreApplication::processEvents();
    // click() changes the box itself, and the panel has to follow that change; no press on the
    // title bar is involved.
    stateBox(panel)->click();
    EXPECT_FALSE(panel.isOpen());
    EXPECT_TRUE(stack(panel)->isHidden());
    stateBox(panel)->click();
    EXPECT_TRUE(panel.isOpen());
    EXPECT_FALSE(stack(panel)->isHidden());
}

TEST(FoldPanel, PagesAreInsertedRemovedAndSwitched)
{
    FoldPanel panel;
    auto* a = new QWidget;
    auto* b = new QWidget;
    auto* c = new QWidget;
    panel.addPage(a);
    panel.addPage(c);
    panel.insertPage(1, b);
    ASSERT_EQ(panel.count(), 3);
    EXPECT_EQ(panel.widget(0), a);
    EXPECT_EQ(panel.widget(1), b);
    EXPECT_EQ(panel.widget(2), c);
    EXPECT_EQ(panel.currentIndex(), 0);
    for (QWidget* page : {a, b, c}) {
        EXPECT_EQ(page->parentWidget(), stack(panel));
        // The panel gives each page the same accessible name on insertion, whichever method put it
        // there.
        EXPECT_EQ(page->accessibleName(), QLatin1String(FoldPanel::kContentWidgetAccessibleName));
    }

    panel.setCurrentIndex(2);
    EXPECT_EQ(panel.currentIndex(), 2);
    EXPECT_EQ(stack(panel)->currentWidget(), c);

    panel.removePage(1);  // the caller takes b over
    // Removal does not delete the page, so the test takes ownership to avoid a leak.
    std::unique_ptr<QWidget> removed(b);
    EXPECT_EQ(panel.count(), 2);
    EXPECT_EQ(panel.widget(1), c);
    EXPECT_EQ(stack(panel)->indexOf(b), -1);

    panel.removePage(7);   // out of range: nothing happens
    panel.removePage(-1);
    // Null pages are ignored as well, so the count stays at 2 after all four calls.
    panel.insertPage(0, nullptr);
    panel.addPage(nullptr);
    EXPECT_EQ(panel.count(), 2);
}

TEST(FoldPanel, LastInsertedPageDecidesTheSizeHints)
{
    FoldPanel panel;
    panel.addPage(new QWidget);  // no children: the stored size stays the hint
    EXPECT_EQ(panel.sizeHint(), QSize(200, 150));
    EXPECT_EQ(panel.minimumSizeHint(), QSize(200, 150));

    QWidget* tall = pageWithContent(300);
    panel.addPage(tall);
    // The page's 300 plus 40 for the title bar gives 340; the width stays at the stored 200, not
    // the button's 50.
    EXPECT_EQ(panel.sizeHint(), QSize(200, tall->sizeHint().height() + 40));
    EXPECT_EQ(panel.sizeHint().height(), 340);
    EXPECT_EQ(panel.minimumSizeHint(), QSize(200, tall->minimumSizeHint().height() + 40));

    QWidget* small = pageWithContent(20);
    panel.insertPage(0, small);  // inserted last, though not shown and not at the end
    // The empty first page was current at index 0; inserting in front of it moves it to 1 without
    // changing what is shown.
    EXPECT_EQ(panel.currentIndex(), 1);
    // 20 + 40 = 60, from the small page, although the empty one is current and the tall one is
    // last in the stack.
    EXPECT_EQ(panel.sizeHint().height(), 60);

    panel.setOpenState(false);
    EXPECT_EQ(panel.sizeHint(), QSize(200, 40));
    EXPECT_EQ(panel.minimumSizeHint(), QSize(200, 40));
}

// A page that left the stack, or was destroyed in it, is never consulted again.
TEST(FoldPanel, RemovedOrDestroyedLastPageIsForgotten)
{
    {
        FoldPanel panel;
        panel.addPage(pageWithContent(300));
        QWidget* page = pageWithContent(120);
        panel.addPage(page);
        ASSERT_EQ(panel.sizeHint().height(), 160);
        panel.removePage(1);  // still alive, but no longer the panel's
        // The 300 high page is still inside, but the panel does not return to it, which would give
        // 340. It uses the stored size until another page is inserted.
        EXPECT_EQ(panel.sizeHint(), QSize(200, 150));
        delete page;
        EXPECT_EQ(panel.sizeHint(), QSize(200, 150));
        EXPECT_EQ(panel.minimumSizeHint(), QSize(200, 150));
    }
    {
        FoldPanel panel;
        QWidget* page = pageWithContent(120);
        panel.addPage(page);
        // Deleting a page directly bypasses removePage, so a plain pointer kept by the panel would
        // dangle and the hint calls below would read freed memory.
        delete page;  // the stack lets go of it; the panel must too
        EXPECT_EQ(panel.count(), 0);
        EXPECT_EQ(panel.sizeHint(), QSize(200, 150));
        EXPECT_EQ(panel.minimumSizeHint(), QSize(200, 150));
    }
}

// Designer and forms reach the panel through its meta-object, by name.
TEST(FoldPanel, PropertiesAndSlotsWorkByName)
{
    FoldPanel panel;
    EXPECT_TRUE(panel.setProperty("title", QStringLiteral("Lights")));
    EXPECT_EQ(panel.getTitle(), QStringLiteral("Lights"));
    // setProperty returns true only for a declared property; a misspelt name would create a
    // dynamic one and return false.
    EXPECT_TRUE(panel.setProperty("open", false));
    EXPECT_FALSE(panel.isOpen());
    EXPECT_EQ(panel.property("open").toBool(), false);
    EXPECT_EQ(panel.property("title").toString(), QStringLiteral("Lights"));

    auto* a = new QWidget;
    auto* b = new QWidget;
    // invokeMethod finds the method by name and argument types, and returns false if the
    // meta-object has no match, so renaming a slot or changing its parameters fails here, not at
    // compile time.
    EXPECT_TRUE(QMetaObject::invokeMethod(&panel, "addPage", Q_ARG(QWidget*, a)));
    EXPECT_TRUE(QMetaObject::invokeMethod(&panel, "insertPage", Q_ARG(int, 0), Q_ARG(QWidget*, b)));
    EXPECT_TRUE(QMetaObject::invokeMethod(&panel, "setCurrentIndex", Q_ARG(int, 1)));
    EXPECT_EQ(panel.widget(0), b);
    // b went in at 0 and pushed a to 1, so index 1 selects a.
    EXPECT_EQ(panel.currentIndex(), 1);
    EXPECT_TRUE(QMetaObject::invokeMethod(&panel, "removePage", Q_ARG(int, 0)));
    std::unique_ptr<QWidget> removed(b);
    EXPECT_EQ(panel.count(), 1);

    const QMetaObject* meta = panel.metaObject();
    for (const char* name : {"title", "open"}) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        // Designable properties appear in Designer's property editor, and stored ones are meant to
        // be saved with the form; both are needed for a title set there to persist.
        EXPECT_TRUE(property.isDesignable()) << name;
        EXPECT_TRUE(property.isStored()) << name;
    }
}

}  // namespace
