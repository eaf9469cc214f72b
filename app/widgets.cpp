/*
 * Custom controls and window-wide helpers built on the toolkit's widgets: a round indicator, an
 * up-down stepper bound to a line edit, a bevelled panel, a tab control that frames its own tab
 * bar, and combo boxes that either size their drop-down to the items or paint every item through a
 * callback. The free functions change focus, shortcut, label-size and Enter-key behaviour for the
 * children a window has when they are called. FocusControlsByLeftClickOnly and
 * GiveShortcutsPriorityOverEdits each create one filter, parented to the window, that is shared by
 * all matching children. TTabBar and TTabControl work as a pair: each tab insertion or removal
 * makes the owning control lay the bar out again, and the control draws its frame just below the
 * bar.
 */
#include "app/widgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QStyleOption>
#include <QStylePainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace zelvo {

// ---- TShape

TShape::TShape(QWidget* Parent) : QWidget(Parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

// Both setters call update, so the next paint uses the new colour.
void TShape::setBrushColor(const QColor& C) {
    FBrush = C;
    update();
}

void TShape::setPenColor(const QColor& C) {
    FPen = C;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    const int D = std::min(width(), height());
    // The circle is as wide as the smaller side and centred. The half-pixel offset and the D - 1
    // size keep the 1-pixel pen inside the widget. For example, at 20×14: D = 14, and the
    // rectangle is (3.5, 0.5, 13, 13).
    const QRectF R((width() - D) / 2 + 0.5, (height() - D) / 2 + 0.5, D - 1, D - 1);
    P.setPen(QPen(FPen, 1));
    P.setBrush(FBrush);
    P.drawEllipse(R);
}

// ---- edit fields

void LoadEditText(QLineEdit& Edit, const QString& Text) {
    Edit.setText(Text);
    Edit.setCursorPosition(0);
}

// Returns true only when the focus passed to another control inside an enabled window. Window
// switches and popups return false, and so does a window disabled while a dialog is over it.
bool IsFocusMoveInWindow(const QWidget& Control, const QEvent& E) {
    const Qt::FocusReason R = static_cast<const QFocusEvent&>(E).reason();
    // the menu bar, taken by Alt and a menu's letter, is no control either
    return R != Qt::ActiveWindowFocusReason && R != Qt::PopupFocusReason && R != Qt::MenuBarFocusReason &&
           Control.window()->isEnabled();
}

namespace {

class TLeftClickFocus final : public QObject {
public:
    using QObject::QObject;

protected:
    // A left press focuses an enabled control with the mouse reason. The base result is returned,
    // so the press still reaches the control.
    bool eventFilter(QObject* Watched, QEvent* E) override {
        if (E->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(E)->button() == Qt::LeftButton) {
            auto* B = static_cast<QWidget*>(Watched);
            if (B->isEnabled())
                B->setFocus(Qt::MouseFocusReason);
        }
        return QObject::eventFilter(Watched, E);
    }
};

class TShortcutsFirst final : public QObject {
public:
    explicit TShortcutsFirst(QWidget& Window) : QObject(&Window), FWindow(Window) {}

protected:
    // If the key combination matches a shortcut of any enabled action in the window, the override
    // is ignored and the event is consumed. The edit then does not claim the key, and the shortcut
    // fires. Every action is searched at each key.
    bool eventFilter(QObject* Watched, QEvent* E) override {
        if (E->type() == QEvent::ShortcutOverride) {
            const QKeySequence Keys(static_cast<QKeyEvent*>(E)->keyCombination());
            for (const QAction* A : FWindow.findChildren<QAction*>()) {
                if (A->isEnabled() && A->shortcuts().contains(Keys)) {
                    E->ignore();  // not taken by the field: the shortcut runs
                    return true;
                }
            }
        }
        return QObject::eventFilter(Watched, E);
    }

private:
    QWidget& FWindow;
};

} // namespace

// Only buttons, combo boxes and tab bars that accepted click focus are changed. They keep tab
// focus and get focus from left presses through the filter. Children created after this call are
// untouched.
void FocusControlsByLeftClickOnly(QWidget& Window) {
    auto* Filter = new TLeftClickFocus(&Window);
    for (QWidget* C : Window.findChildren<QWidget*>()) {
        // the toolkit gives the focus at a press of any mouse button before the
        // control sees it: the press of the left one gives it here instead
        const bool Takes = qobject_cast<QAbstractButton*>(C) || qobject_cast<QComboBox*>(C) ||
                           qobject_cast<QTabBar*>(C);
        if (Takes && (C->focusPolicy() & Qt::ClickFocus)) {
            C->setFocusPolicy(Qt::TabFocus);
            C->installEventFilter(Filter);
        }
    }
}

// Only line edits that exist at the time of the call get the filter.
void GiveShortcutsPriorityOverEdits(QWidget& Window) {
    auto* Filter = new TShortcutsFirst(Window);
    for (QLineEdit* E : Window.findChildren<QLineEdit*>())
        E->installEventFilter(Filter);
}

// ---- TUpDown

TUpDown::TUpDown(QWidget* Parent) : QWidget(Parent) {
    setFocusPolicy(Qt::NoFocus);
    FRepeat.setSingleShot(false);
    // A press starts the timer at 400 ms, and the first timeout switches it to 50 ms. Holding the
    // button therefore steps once at once, again after 400 ms, then every 50 ms. FPressed of 0
    // means released.
    connect(&FRepeat, &QTimer::timeout, this, [this] {
        FRepeat.setInterval(50);
        if (FPressed != 0)
            Step(FPressed);
    });
}

// The filter is moved from the previous edit to the new one. A null edit only detaches.
void TUpDown::SetAssociate(QLineEdit* Edit) {
    if (FEdit)
        FEdit->removeEventFilter(this);
    FEdit = Edit;
    if (FEdit)
        FEdit->installEventFilter(this);
}

void TUpDown::Step(int Delta) {
    if (!FEdit)
        return;
    // The value comes from FReader when one is set, otherwise from the edit's text. Unparsable
    // text or NaN leaves everything as it is.
    std::optional<double> Shown;
    if (FReader) {
        Shown = FReader();
    } else {
        bool Ok = false;
        if (const double V = FEdit->text().trimmed().toDouble(&Ok); Ok)
            Shown = V;
    }
    if (!Shown || std::isnan(*Shown))
        return;
    // the next whole number in the direction of the step: 440.5 goes up to 441
    // and down to 440, -6.5 down to -7
    const double From = *Shown;
    const double To = Delta > 0 ? std::floor(From) + Delta : std::ceil(From) + Delta;
    // The target is clamped to FMin..FMax before it is converted to int. For example, at 20 with
    // FMax 20, a step up gives 21, which is clamped to 20, equals From, and returns.
    const int Next = static_cast<int>(std::clamp<double>(To, FMin, FMax));
    if (Next == From)
        return;  // at the end of the range
    FPosition = Next;
    // LoadEditText also puts the cursor back at the start of the field.
    LoadEditText(*FEdit, QString::number(Next));
}

void TUpDown::paintEvent(QPaintEvent*) {
    QPainter P(this);
    const int Half = height() / 2;
    // With an odd height the lower half gets the extra pixel: a height of 21 gives 10 above and 11
    // below.
    const QRect Halves[2] = {QRect(0, 0, width(), Half), QRect(0, Half, width(), height() - Half)};
    for (int I = 0; I < 2; ++I) {
        QStyleOptionButton Opt;
        Opt.initFrom(this);
        Opt.rect = Halves[I];
        // Only the half being held is drawn sunken.
        const bool Down = (I == 0 && FPressed > 0) || (I == 1 && FPressed < 0);
        Opt.state |= Down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &Opt, &P, this);
        QStyleOption Arrow;
        Arrow.initFrom(this);
        Arrow.rect = Halves[I].adjusted(3, 2, -3, -2);
        style()->drawPrimitive(I == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &Arrow,
                               &P, this);
    }
}

void TUpDown::mousePressEvent(QMouseEvent* E) {
    if (E->button() != Qt::LeftButton || !isEnabled())
        return;
    // A press in the upper half steps +1 and in the lower half -1. One step happens at once,
    // before the repeat timer starts.
    FPressed = E->position().y() < height() / 2 ? +1 : -1;
    update();
    Step(FPressed);
    FRepeat.start(400);
}

void TUpDown::mouseReleaseEvent(QMouseEvent*) {
    FPressed = 0;
    FRepeat.stop();
    update();
}

bool TUpDown::eventFilter(QObject* Watched, QEvent* E) {
    // Up and Down in the associated edit step the value and are consumed, so the edit does not
    // handle them.
    if (Watched == FEdit && E->type() == QEvent::KeyPress) {
        const int Key = static_cast<QKeyEvent*>(E)->key();
        if (Key == Qt::Key_Up || Key == Qt::Key_Down) {
            Step(Key == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(Watched, E);
}

// ---- TBevelPanel

TBevelPanel::TBevelPanel(QWidget* Parent) : QWidget(Parent) {}

void TBevelPanel::setBevelOuter(int V) {
    FOuter = V;
    update();
}

void TBevelPanel::setBevelInner(int V) {
    FInner = V;
    update();
}

void TBevelPanel::paintEvent(QPaintEvent*) {
    QPainter P(this);
    const QColor Light = palette().color(QPalette::Light);
    const QColor Shadow = palette().color(QPalette::Dark);
    QRect R = rect();
    // The outer bevel lies on the edge and each drawn bevel shrinks the rectangle by one pixel. A
    // bvNone bevel is skipped without shrinking, so an inner bevel alone lies on the edge.
    for (int Bevel : {FOuter, FInner}) {
        if (Bevel == bvNone)
            continue;
        const QColor TopLeft = Bevel == bvRaised ? Light : Shadow;
        const QColor BottomRight = Bevel == bvRaised ? Shadow : Light;
        P.setPen(TopLeft);
        P.drawLine(R.topLeft(), R.topRight());
        P.drawLine(R.topLeft(), R.bottomLeft());
        P.setPen(BottomRight);
        P.drawLine(R.bottomLeft(), R.bottomRight());
        P.drawLine(R.topRight(), R.bottomRight());
        R.adjust(1, 1, -1, -1);
    }
}

// ---- TRadioButton

void TRadioButton::mouseReleaseEvent(QMouseEvent* E) {
    QRadioButton::mouseReleaseEvent(E);
    // MouseUp follows the base handling on every release, including one that left the check
    // unchanged.
    emit MouseUp();
}

// ---- TTabBar / TTabControl

TTabBar::TTabBar(QWidget* Parent) : QTabBar(Parent) {
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(16, 16));
    setUsesScrollButtons(true);
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setDrawBase(false);
}

void TTabBar::tabInserted(int Index) {
    QTabBar::tabInserted(Index);
    // Relayout runs only when the parent is a TTabControl; a bar elsewhere is not resized.
    if (auto* Owner = qobject_cast<TTabControl*>(parentWidget()))
        Owner->Relayout();
}

void TTabBar::tabRemoved(int Index) {
    QTabBar::tabRemoved(Index);
    if (auto* Owner = qobject_cast<TTabControl*>(parentWidget()))
        Owner->Relayout();
}

void TTabBar::wheelEvent(QWheelEvent* E) {
    // A wheel turn over the enabled bar focuses it before the base class switches tabs.
    if (isEnabled())
        setFocus(Qt::MouseFocusReason);
    QTabBar::wheelEvent(E);
}

TTabControl::TTabControl(QWidget* Parent) : QWidget(Parent), FTabBar(new TTabBar(this)) {
    FTabBar->setObjectName(QStringLiteral("TabControl1Tabs"));
    Relayout();
}

void TTabControl::Relayout() {
    // The bar spans the control's width. Its height is the larger of its size hint and the font
    // height plus 10, capped at 28.
    const int H = std::max(FTabBar->sizeHint().height(), FTabBar->fontMetrics().height() + 10);
    FTabBar->setGeometry(0, 0, width(), std::min(H, 28));
    update();
}

void TTabControl::resizeEvent(QResizeEvent*) { Relayout(); }

void TTabControl::paintEvent(QPaintEvent*) {
    QPainter P(this);
    QStyleOptionTabWidgetFrame Opt;
    Opt.initFrom(this);
    const int Overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    // The frame starts where the bar ends, minus the style's overlap, so the selected tab joins
    // the frame's top edge.
    const int Top = FTabBar->height() - Overlap;
    Opt.rect = QRect(0, Top, width(), height() - Top);
    Opt.shape = QTabBar::RoundedNorth;
    Opt.tabBarSize = FTabBar->size();
    Opt.tabBarRect = FTabBar->geometry();
    Opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &Opt, &P, this);
}

// ---- TOwnerDrawList

namespace {
class TOwnerDrawDelegate final : public QStyledItemDelegate {
public:
    explicit TOwnerDrawDelegate(TOwnerDrawList* List) : QStyledItemDelegate(List), FList(List) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        // The painter is saved and restored around the callback, so its pen or clip changes do not
        // reach the next row.
        Painter->save();
        FList->DrawItem(*Painter, Index.row(), Option.rect, Option.state & QStyle::State_Selected);
        Painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex&) const override {
        // Every row is kItemHeight high, whatever the item contains.
        return QSize(Option.rect.width(), TOwnerDrawList::kItemHeight);
    }

private:
    TOwnerDrawList* FList;
};
} // namespace

void TNameList::showPopup() {
    QAbstractItemView* List = view();
    // The widest item plus both frames, plus a scroll bar when there are more items than
    // maxVisibleItems. The total is capped at the screen width.
    int Needed = List->sizeHintForColumn(0) + 2 * List->frameWidth();
    if (count() > maxVisibleItems())
        Needed += List->verticalScrollBar()->sizeHint().width();
    const int Screen = screen()->availableGeometry().width();
    List->setMinimumWidth(std::min(Needed, Screen));
    QComboBox::showPopup();
    // the drop-down's own frame comes on top: give it back if that is too much
    const int Over = List->window()->frameGeometry().width() - Screen;
    if (Over > 0) {
        List->setMinimumWidth(List->minimumWidth() - Over);
        QComboBox::showPopup();
    }
}

QString TNameList::ToolTipText() const {
    if (currentIndex() < 0)
        return toolTip();
    // When an item is selected, its text is the tooltip's first line, above the control's own
    // tooltip.
    return currentText() + QLatin1Char('\n') + toolTip();
}

bool TNameList::event(QEvent* E) {
    if (E->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent*>(E)->globalPos(), ToolTipText(), this);
        return true;
    }
    return QComboBox::event(E);
}

TOwnerDrawList::TOwnerDrawList(QWidget* Parent) : QComboBox(Parent) {
    setEditable(false);
    setItemDelegate(new TOwnerDrawDelegate(this));
}

void TOwnerDrawList::DrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected) const {
    if (FDraw)
        FDraw(Canvas, Index, Rect, Selected);
}

void TOwnerDrawList::paintEvent(QPaintEvent*) {
    QStylePainter P(this);
    QStyleOptionComboBox Opt;
    initStyleOption(&Opt);
    // Text and icon are cleared so the style draws an empty face; DrawItem paints the item over
    // it.
    Opt.currentText.clear();
    Opt.currentIcon = QIcon();
    P.drawComplexControl(QStyle::CC_ComboBox, Opt);
    QRect Field = style()->subControlRect(QStyle::CC_ComboBox, &Opt, QStyle::SC_ComboBoxEditField, this);
    // the face shows the selected item in the selection colours while the list has the focus
    Field.setHeight(std::min(Field.height(), kItemHeight));
    // The field is capped at kItemHeight and centred vertically.
    Field.moveTop((height() - Field.height()) / 2);
    if (currentIndex() >= 0) {
        P.save();
        P.setClipRect(Field);
        DrawItem(P, currentIndex(), Field, hasFocus());
        P.restore();
    }
}

// ---- labels

void SizeLabelsToText(QWidget& Window) {
    // Labels only grow, never shrink. Empty and rich-text labels are skipped, and word-wrapped
    // ones only get taller.
    for (QLabel* L : Window.findChildren<QLabel*>()) {
        if (L->text().isEmpty() || L->textFormat() == Qt::RichText)
            continue;
        if (L->wordWrap()) {  // these take more lines
            L->resize(L->width(), std::max(L->height(), L->heightForWidth(L->width())));
            continue;
        }
        const QFontMetrics M(L->font());
        QString Text = L->text();
        while (Text.endsWith(QLatin1Char(' ')))
            Text.chop(1);  // room for trailing blanks is not needed
        const QMargins Frame = L->contentsMargins() + QMargins(L->margin(), L->margin(), L->margin(), L->margin());
        const int Needed = M.horizontalAdvance(Text) + Frame.left() + Frame.right() + 2 * std::max(L->indent(), 0);
        QRect R = L->geometry();
        // Right-aligned labels grow to the left and centred ones to both sides, with an odd pixel
        // going right: More = 5 moves the left edge by 2 and the right by 3. Other labels grow to
        // the right.
        if (const int More = Needed - R.width(); More > 0) {
            if (L->alignment() & Qt::AlignRight)
                R.setLeft(R.left() - More);
            else if (L->alignment() & Qt::AlignHCenter)
                R.adjust(-More / 2, 0, More - More / 2, 0);
            else
                R.setRight(R.right() + More);
        }
        R.setHeight(std::max(R.height(), M.height() + Frame.top() + Frame.bottom()));
        L->setGeometry(R);
    }
}

// ---- Enter

bool PressButtonForEnter(QWidget& Window, const QKeyEvent& E) {
    // Keys other than Return and Enter return false so the caller handles them.
    if (E.key() != Qt::Key_Return && E.key() != Qt::Key_Enter)
        return false;
    // A focused push button takes the Enter first.
    if (auto* Focused = qobject_cast<QPushButton*>(Window.focusWidget())) {
        Focused->click();
        return true;
    }
    // Otherwise the first visible, enabled default button of this window is clicked; buttons in
    // child windows are ignored. If none qualifies, the result is false.
    for (QPushButton* B : Window.findChildren<QPushButton*>()) {
        if (B->isDefault() && B->window() == &Window && B->isVisible() && B->isEnabled()) {
            B->click();
            return true;
        }
    }
    return false;
}

} // namespace zelvo
