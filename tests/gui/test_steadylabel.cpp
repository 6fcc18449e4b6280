#include "guitestsupport.h"

#include "steadylabel.h"
#include "uitheme.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// A window with a box like the DAQ's side boxes: a caption, a value aligned
// right and a button in a grid; the value label held or not.
struct Box {
  QWidget window;
  QGroupBox* group = new QGroupBox(QStringLiteral("Counter"), &window);
  QLabel* value = new QLabel(QStringLiteral("0"), group);
  int layoutRequests = 0;

  explicit Box(bool held) {
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Counter Value: "), group), 0, 0);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(value, 0, 1);
    auto* button = new QPushButton(QStringLiteral("  Log"), group);
    // Only one of two windows has the focus; its button would show it.
    button->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(button, 0, 2);
    (new QVBoxLayout(&window))->addWidget(group);
    if (held) SteadyLabel::hold(value);
    window.resize(320, 90);
  }
  bool show() {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }
  // The label's new text, once every relayout it asks for is done.
  void setText(const QString& text) {
    value->setText(text);
    guitest::settle();
  }
  QRect valueGeometry() const { return QRect(value->mapTo(&window, QPoint()), value->size()); }
};

// Counts the relayouts a widget is asked for.
class LayoutSpy : public QObject {
public:
  explicit LayoutSpy(QWidget* widget) { widget->installEventFilter(this); }
  int requests = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++requests;
    return false;
  }
};

} // namespace

class SteadyLabelTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { UiTheme::setCurrent(UiTheme::lightTheme()); }

  // Held or not, a label gets the same place and draws the same pixels.
  void sameLayoutAndLookAsALabel_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("text");
    for (const QString theme : {"light", "dark", "system"}) {
      const QByteArray name = theme.toLatin1();
      QTest::newRow(name + " short") << theme << "7";
      QTest::newRow(name + " long") << theme << "-1,234,567.89 V";
      QTest::newRow(name + " two lines") << theme << "2024-02-29\n23:59:58.007";
      QTest::newRow(name + " empty") << theme << "";
    }
  }
  void sameLayoutAndLookAsALabel() {
    QFETCH(QString, theme);
    QFETCH(QString, text);
    UiTheme::setCurrent(UiTheme::byName(theme));
    Box plain(false);
    Box held(true);
    QVERIFY(plain.show() && held.show());
    plain.setText(text);
    held.setText(text);
    QCOMPARE(held.valueGeometry(), plain.valueGeometry());
    // Drawn whole, and as the window holds it after repainting the label alone.
    const QImage expected = guitest::render(&plain.window);
    for (const QImage& actual : {guitest::render(&held.window), guitest::onScreen(&held.window)}) {
      const QRect differing = guitest::difference(actual, expected);
      QVERIFY2(differing.isEmpty(), qPrintable(QStringLiteral("differ in %1,%2 %3x%4")
                                                   .arg(differing.x())
                                                   .arg(differing.y())
                                                   .arg(differing.width())
                                                   .arg(differing.height())));
    }
    UiTheme::setCurrent(UiTheme::lightTheme());
  }

  // A new reading as wide as the last one relayouts nothing; a wider one
  // gets the room it needs.
  void relayoutOnlyForAnotherWidth() {
    const QString first = QStringLiteral("1.23 V");
    const QString same = QStringLiteral("4.56 V");
    const QFontMetricsF metrics(QLabel().font());
    QVERIFY2(metrics.horizontalAdvance(first) == metrics.horizontalAdvance(same),
             "the font's digits are not all as wide");
    Box plain(false);
    Box held(true);
    QVERIFY(plain.show() && held.show());
    plain.setText(first);
    held.setText(first);
    LayoutSpy plainSpy(plain.group);
    LayoutSpy heldSpy(held.group);

    plain.setText(same);
    held.setText(same);
    QVERIFY(plainSpy.requests > 0);
    QCOMPARE(heldSpy.requests, 0);

    const QString wider = QStringLiteral("-1,234,567.89 V");
    const int before = held.value->width();
    held.setText(wider);
    QVERIFY(heldSpy.requests > 0);
    QVERIFY(held.value->width() > before);
    QVERIFY(held.value->width() >= metrics.horizontalAdvance(wider));
  }
};

QTEST_MAIN(SteadyLabelTest)
#include "test_steadylabel.moc"
