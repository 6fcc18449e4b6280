#pragma once

class MainWindow;
class TerminationRequest;

// Ties the calibration window to the program that started it (kel-daq-voru):
// every saved file is reported on standard output, and a termination request
// closes the window the normal way, reporting when the user kept it open.
void connectHandover(MainWindow& window, TerminationRequest& request);
