#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM into a signal on the GUI thread, so that the window closes
// the normal way (asking about unsaved points) instead of the process ending
// at once: kel-daq-voru asks its calibration program to close like this.
// One instance per process; the default handling returns with its end.
class TerminationRequest : public QObject {
  Q_OBJECT

public:
  explicit TerminationRequest(QObject* parent = nullptr);
  ~TerminationRequest() override;

signals:
  void requested();

private:
  void onReadable();

  QSocketNotifier* notifier = nullptr;
};
