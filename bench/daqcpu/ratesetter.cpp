// A Qt generic plugin for bench/daq-cpu.sh: once the DAQ window exists, sets
// its frame rate spin box ("spnRate") to KEL_BENCH_RATE, so that the script
// measures other rates than the default without a change to the program.
// Loaded with QT_PLUGIN_PATH=<folder of generic/> QT_QPA_GENERIC_PLUGINS=kelbenchrate.
#include <QApplication>
#include <QGenericPlugin>
#include <QSpinBox>
#include <QTimerEvent>

namespace {

constexpr int PollMs = 100;

class RateSetter : public QObject {
public:
  explicit RateSetter(int rate) : rate_(rate) { startTimer(PollMs); }

protected:
  void timerEvent(QTimerEvent* event) override {
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* spin = qobject_cast<QSpinBox*>(widget);
      if (spin == nullptr || spin->objectName() != QLatin1String("spnRate")) continue;
      spin->setValue(rate_);
      killTimer(event->timerId());
      return;
    }
  }

private:
  int rate_;
};

} // namespace

class RateSetterPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ratesetter.json")
public:
  QObject* create(const QString&, const QString&) override {
    return new RateSetter(qEnvironmentVariableIntValue("KEL_BENCH_RATE"));
  }
};

#include "ratesetter.moc"
