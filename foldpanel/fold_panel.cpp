/*
 * Builds a collapsible panel: a title row with a check box above a stack of pages. The check box
 * holds the open state, and its toggled signal shows or hides the stack. Clicks on the title row
 * and calls to setOpenState both go through it, so there is no second flag to keep in step. The
 * size hints combine that state with the size remembered from resize events and the page inserted
 * last.
 */
#include "fold_panel.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QStackedWidget>
#include <QVBoxLayout>

const int FoldPanel::kDefaultWidth = 200;
const int FoldPanel::kDefaultHeight = 150;
const int FoldPanel::kTitleWidgetHeight = 40;
const char* const FoldPanel::kTitleWidgetAccessibleName = "FP::titleWidget";
const char* const FoldPanel::kTitleLabelAccessibleName = "FP::titleLabel";
const char* const FoldPanel::kStateCheckBoxAccessibleName = "FP::stateCheckBox";
const char* const FoldPanel::kContentWidgetAccessibleName = "FP::contentWidget";

FoldPanel::FoldPanel(QWidget* parent)
    : QWidget(parent), storedSize(kDefaultWidth, kDefaultHeight)
{
    setupUserInterface();
}

void FoldPanel::setupUserInterface()
{
    titleLabel = new QLabel(QStringLiteral("Title"));
    titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleLabel->setAccessibleName(QString::fromLatin1(kTitleLabelAccessibleName));
    titleLabel->installEventFilter(this);

    stateCheckBox = new QCheckBox(QString());
    stateCheckBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // Checked before the connect below, because the toggled signal would otherwise run
    // onStateChanged while contentWidget has not been created yet.
    stateCheckBox->setChecked(true);
    stateCheckBox->setLayoutDirection(Qt::RightToLeft);
    stateCheckBox->setAccessibleName(QString::fromLatin1(kStateCheckBoxAccessibleName));
    connect(stateCheckBox, &QCheckBox::toggled, this, &FoldPanel::onStateChanged, Qt::AutoConnection);

    titleWidget = new QWidget;
    titleWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleWidget->setFixedHeight(kTitleWidgetHeight);
    titleWidget->setAccessibleName(QString::fromLatin1(kTitleWidgetAccessibleName));
    titleWidget->installEventFilter(this);

    auto* titleLayout = new QHBoxLayout(titleWidget);
    titleLayout->addWidget(titleLabel);
    titleLayout->addWidget(stateCheckBox);

    contentWidget = new QStackedWidget;

    auto* panelLayout = new QVBoxLayout(this);
    // With no margins or spacing, the panel's height is exactly title plus page, which is the sum
    // the size hints return.
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(titleWidget);
    panelLayout->addWidget(contentWidget);
}

int FoldPanel::count() const
{
    return contentWidget->count();
}

int FoldPanel::currentIndex() const
{
    return contentWidget->currentIndex();
}

QWidget* FoldPanel::widget(int index) const
{
    return contentWidget->widget(index);
}

void FoldPanel::addPage(QWidget* page)
{
    insertPage(count(), page);
}

void FoldPanel::insertPage(int index, QWidget* page)
{
    if (!page)
        return;
    page->setParent(contentWidget);
    contentWidget->insertWidget(index, page);
    // The size hints measure the page inserted last, whichever page is current.
    lastPage = page;
    page->setAccessibleName(QString::fromLatin1(kContentWidgetAccessibleName));
}

void FoldPanel::removePage(int index)
{
    QWidget* page = contentWidget->widget(index);
    if (!page)
        return;
    // The page now belongs to the caller; only its place in the stack goes.
    contentWidget->removeWidget(page);
    // Forgetting the page keeps the size hints from reading one that the caller may delete; they
    // fall back to the stored or default size until another page is inserted.
    if (page == lastPage)
        lastPage = nullptr;
}

void FoldPanel::setCurrentIndex(int index)
{
    if (index != contentWidget->currentIndex())
        contentWidget->setCurrentIndex(index);
}

QString FoldPanel::getTitle() const
{
    return titleLabel ? titleLabel->text() : QString();
}

void FoldPanel::setTitle(const QString& text)
{
    titleLabel->setText(text);
}

bool FoldPanel::isOpen() const
{
    return stateCheckBox && stateCheckBox->isChecked();
}

void FoldPanel::setOpenState(bool open)
{
    // A change of state emits toggled at once, so the stack is already shown or hidden when
    // adjustSize asks for the new hint.
    stateCheckBox->setChecked(open);
    adjustSize();
}

void FoldPanel::onStateChanged(bool show)
{
    contentWidget->setVisible(show);
}

bool FoldPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && (watched == titleWidget || watched == titleLabel)
        && stateCheckBox) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // buttons() holds every button currently down, so a left press made while another button
        // is held does not toggle.
        if (mouse->buttons() == Qt::LeftButton) {
            stateCheckBox->toggle();
            // Consuming the press matters for the label: passed on, it would reach titleWidget,
            // whose filter would toggle the box back.
            return true;
        }
    }
    return false;
}

// A page "with content" is one that holds child objects; an empty page has no useful hint.
static bool hasContent(const QWidget* page)
{
    return page && !page->children().isEmpty();
}

QSize FoldPanel::sizeHint() const
{
    if (!isOpen())
        return QSize(storedSize.width(), kTitleWidgetHeight);
    if (!hasContent(lastPage))
        return storedSize;
    // An open panel whose page hints a height of 100 asks for 100 + 40 = 140; closed, it asks for
    // 40.
    return QSize(storedSize.width(), lastPage->sizeHint().height() + kTitleWidgetHeight);
}

QSize FoldPanel::minimumSizeHint() const
{
    // Uses the default width rather than the stored one, so a panel that was widened can be
    // narrowed again.
    if (!isOpen())
        return QSize(kDefaultWidth, kTitleWidgetHeight);
    if (!hasContent(lastPage))
        return QSize(kDefaultWidth, kDefaultHeight);
    return QSize(kDefaultWidth, lastPage->minimumSizeHint().height() + kTitleWidgetHeight);
}

void FoldPanel::resizeEvent(QResizeEvent* event)
{
    // While closed only the width is taken over, so the open height survives a closed period.
    if (isOpen())
        storedSize = event->size();
    else
        storedSize.setWidth(event->size().width());
    QWidget::resizeEvent(event);
}
