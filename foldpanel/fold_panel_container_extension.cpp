/*
 * Passes Designer's page operations straight to the wrapped panel and keeps no page state of its
 * own, so the counts and indices it reports are the panel's.
 */
#include "fold_panel_container_extension.h"

#include "fold_panel.h"

// The parent owns only this object; the panel must not be null, since the other methods use it
// unchecked.
FoldPanelContainerExtension::FoldPanelContainerExtension(FoldPanel* panel, QObject* parent)
    : QObject(parent), panel(panel)
{
}

int FoldPanelContainerExtension::count() const
{
    return panel->count();
}

QWidget* FoldPanelContainerExtension::widget(int index) const
{
    return panel->widget(index);
}

int FoldPanelContainerExtension::currentIndex() const
{
    return panel->currentIndex();
}

void FoldPanelContainerExtension::setCurrentIndex(int index)
{
    panel->setCurrentIndex(index);
}

void FoldPanelContainerExtension::addWidget(QWidget* page)
{
    panel->addPage(page);
}

void FoldPanelContainerExtension::insertWidget(int index, QWidget* page)
{
    panel->insertPage(index, page);
}

void FoldPanelContainerExtension::remove(int index)
{
    panel->removePage(index);
}
