/*
 * Keeps a QLabel at the holder's origin, sizes it with the holder, and passes its size hints and
 * height-for-width on unchanged. When the label posts a layout request, changedSize() builds a
 * Basis and compares it with the one stored with the last hints. For plain text an equal Basis
 * ends the check there; otherwise the label's hints are read again, and updateGeometry() runs only
 * if they moved. Painting copies a cached picture of the parent's drawing, which behind() redraws
 * when geometry, parent size, enabled state, theme revision or pixel ratio differ.
 */
#include "steadylabel.h"

#include "uitheme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTextDocument>

#include <tuple>
#include <utility>

// The delegated constructor only sets up the holder, so the label is created and adopted once the
// holder exists.
SteadyLabel::SteadyLabel(QWidget* parent) : SteadyLabel(parent, Empty{}) { adopt(new QLabel); }

SteadyLabel::SteadyLabel(QWidget* parent, Empty) : QWidget(parent) {
  // paintEvent() covers every pixel with what lies behind.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

SteadyLabel* SteadyLabel::hold(QLabel* label) {
  QWidget* parent = label->parentWidget();
  auto* holder = new SteadyLabel(parent, Empty{});
  // While the label is still the parent's: leaving it takes it out of the layout.
  if (parent && parent->layout()) delete parent->layout()->replaceWidget(label, holder);
  holder->adopt(label);
  return holder;
}

void SteadyLabel::adopt(QLabel* label) {
  // A label never shown counts as hidden without being hidden on purpose.
  const bool hidden = label->isHidden() && label->testAttribute(Qt::WA_WState_ExplicitShowHide);
  label->setParent(this);
  label->move(0, 0);
  // setParent() leaves the label hidden, so the visibility worked out above has to be put back
  // after it.
  label->setVisible(!hidden);
  held = label;
  setSizePolicy(label->sizePolicy());
  // hintBasis starts with plain false, so this first call always reads the label's hints and fills
  // hint and minimum.
  changedSize();
}

bool SteadyLabel::Basis::operator==(const Basis& o) const {
  return std::tie(widths, font, margin, indent, plain) ==
         std::tie(o.widths, o.font, o.margin, o.indent, o.plain);
}

SteadyLabel::Basis SteadyLabel::basis() const {
  Basis b;
  const QString text = held->text();
  const Qt::TextFormat format = held->textFormat();
  // A buddy turns '&' into an underline.
  b.plain = !text.isEmpty() && !held->wordWrap() && !held->buddy() &&
            (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)));
  b.font = held->font();
  b.margin = held->margin();
  b.indent = held->indent();
  // Rich, wrapped, mnemonic or empty text keeps no widths, and changedSize() then always reads the
  // hints again.
  if (!b.plain) return b;
  // Each line counts apart: "3 V\nok" gives the widths of "3 V" and "ok".
  for (const QString& line : text.split(QLatin1Char('\n')))
    b.widths.push_back(lineWidth(line, b.font));
  return b;
}

qreal SteadyLabel::lineWidth(const QString& line, const QFont& font) const {
  // Rebuilt when the label's font changes, since every cached advance and kerning belongs to one
  // font; mutable because basis() is const.
  if (!widths || widths->font() != font) widths = std::make_unique<TextWidths>(font, held);
  const double estimate = widths->estimate(line);
  // A negative estimate means the line must be laid out whole, so it is measured directly.
  return estimate >= 0.0 ? estimate : QFontMetricsF(font, held).horizontalAdvance(line);
}

QSize SteadyLabel::sizeHint() const { return held->sizeHint(); }

QSize SteadyLabel::minimumSizeHint() const { return held->minimumSizeHint(); }

int SteadyLabel::heightForWidth(int width) const { return held->heightForWidth(width); }

bool SteadyLabel::event(QEvent* event) {
  // The label posts this to its parent at every new text.
  if (event->type() == QEvent::LayoutRequest && changedSize()) updateGeometry();
  return QWidget::event(event);
}

bool SteadyLabel::changedSize() {
  Basis now = basis();
  // Equal line widths, font, margin and indent can only give equal hints, so the label is not
  // asked.
  if (now.plain && now == hintBasis) return false;
  hintBasis = std::move(now);
  // std::exchange stores the new hint and yields the old one for the comparison below.
  const QSize oldHint = std::exchange(hint, held->sizeHint());
  const QSize oldMinimum = std::exchange(minimum, held->minimumSizeHint());
  return hint != oldHint || minimum != oldMinimum;
}

void SteadyLabel::resizeEvent(QResizeEvent*) { held->resize(size()); }

// With WA_OpaquePaintEvent Qt clears nothing first; the label, a child, paints over this picture
// afterwards.
void SteadyLabel::paintEvent(QPaintEvent*) { QPainter(this).drawPixmap(0, 0, behind()); }

const QPixmap& SteadyLabel::behind() {
  QWidget* parent = parentWidget();
  const QSize parentSize = parent ? parent->size() : QSize();
  const bool enabled = parent ? parent->isEnabled() : true;
  if (!background.isNull() && backgroundPlace == geometry() && backgroundParentSize == parentSize &&
      backgroundParentEnabled == enabled && backgroundTheme == UiTheme::revision() &&
      background.devicePixelRatio() == devicePixelRatioF())
    return background;
  backgroundPlace = geometry();
  backgroundParentSize = parentSize;
  backgroundParentEnabled = enabled;
  backgroundTheme = UiTheme::revision();
  // Sized in device pixels: a 100×20 holder at ratio 2 gets a 200×40 pixmap that paints as 100×20.
  background = QPixmap(size() * devicePixelRatioF());
  background.setDevicePixelRatio(devicePixelRatioF());
  background.fill(Qt::transparent);
  if (parent)
    parent->render(&background, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
  return background;
}
