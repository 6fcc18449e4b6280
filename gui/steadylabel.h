#pragma once

#include "textwidths.h"

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;

// Holds a label whose text changes often (a live value, a count, a time) so
// that a new text relayouts the window only when the label needs another
// size. A label asks its parent's layout again at every new text, and each
// layout above then asks its own parent, up to the window; the label in a
// SteadyLabel sits alone, and the holder passes the question on only when
// the label's size hints changed. Layout and look stay those of the label.
// The holder keeps a picture of what its parent draws behind it, so that a
// new text repaints the label alone and not the group box behind it as well.
class SteadyLabel : public QWidget {
public:
  // A new label in a new holder, for the caller to add to a layout.
  explicit SteadyLabel(QWidget* parent = nullptr);
  // Puts `label` into a new holder that takes its place in the layout of
  // the label's parent.
  static SteadyLabel* hold(QLabel* label);

  QLabel* label() const { return held; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  struct Empty {};
  // What the label's size hints follow from: the width of each line of its
  // text, its font and its margins. The widths come from the advances and
  // kerning of the characters (TextWidths), which a new reading seldom
  // needs measured: far less than the hints themselves.
  struct Basis {
    std::vector<qreal> widths;
    QFont font;
    int margin = 0;
    int indent = 0;
    // Text alone, without markup, mnemonic or line wrapping: the hints
    // follow from the above only then.
    bool plain = false;
    bool operator==(const Basis& other) const;
  };

  SteadyLabel(QWidget* parent, Empty);
  void adopt(QLabel* label);
  Basis basis() const;
  qreal lineWidth(const QString& line, const QFont& font) const;
  // Takes the label's hints again unless they cannot have changed; whether they did.
  bool changedSize();
  // What the parent draws in the holder's place (its background and, for a
  // group box, the inside of its frame), drawn again when place, size or
  // theme change.
  const QPixmap& behind();

  QLabel* held = nullptr;
  // The hints the layout above last heard of, and what they followed from.
  QSize hint;
  QSize minimum;
  Basis hintBasis;
  mutable std::unique_ptr<TextWidths> widths;
  QPixmap background;
  // What the background was drawn for.
  QRect backgroundPlace;
  QSize backgroundParentSize;
  bool backgroundParentEnabled = true;
  int backgroundTheme = -1;
};
