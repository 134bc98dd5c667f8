#ifndef TAVROSA_FOLDPANEL_FOLD_PANEL_H
#define TAVROSA_FOLDPANEL_FOLD_PANEL_H

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#if defined(FOLDPANEL_LIBRARY)
#define FOLDPANEL_EXPORT Q_DECL_EXPORT
#else
#define FOLDPANEL_EXPORT Q_DECL_IMPORT
#endif

class QCheckBox;
class QEvent;
class QLabel;
class QResizeEvent;
class QStackedWidget;

// A title bar (label and check box) over a stack of pages that opens and closes like a fold.
// The check box holds the open state; a left press anywhere on the title bar toggles it.
// While closed the pages are hidden and the panel asks for no more height than the title bar.
class FOLDPANEL_EXPORT FoldPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ getTitle WRITE setTitle DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(bool open READ isOpen WRITE setOpenState DESIGNABLE true SCRIPTABLE true STORED true)

public:
    static const int kDefaultWidth;
    static const int kDefaultHeight;
    static const int kTitleWidgetHeight;
    static const char* const kTitleWidgetAccessibleName;
    static const char* const kTitleLabelAccessibleName;
    static const char* const kStateCheckBoxAccessibleName;
    static const char* const kContentWidgetAccessibleName;

    explicit FoldPanel(QWidget* parent = nullptr);

    int count() const;
    int currentIndex() const;
    QWidget* widget(int index) const;

    QString getTitle() const;
    void setTitle(const QString& text);

    bool isOpen() const;
    void setOpenState(bool open);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void addPage(QWidget* page);
    void insertPage(int index, QWidget* page);
    void removePage(int index);
    void setCurrentIndex(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onStateChanged(bool show);

private:
    void setupUserInterface();

    QWidget* titleWidget = nullptr;
    QLabel* titleLabel = nullptr;
    QCheckBox* stateCheckBox = nullptr;
    QStackedWidget* contentWidget = nullptr;
    // The page inserted last decides the size hints. Guarded, and forgotten when it leaves the
    // stack, so a removed or destroyed page is never consulted.
    QPointer<QWidget> lastPage;
    QSize storedSize;
};

#endif
