// Capture files in HDF5: one appendable dataset per kind of value, written
// chunk by chunk while the capture runs, and the capture's description as
// attributes.
#include "framesink.h"
#include "hdf5file.h"
#include "timetext.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace kelcli {

namespace {

// 1024 rows of 64 floats make 256 KiB chunks: large enough to compress
// well, small enough for libhdf5's default chunk cache.
constexpr size_t ChunkRows = 1024;

// Names the selected analog inputs in ascending index order, the same order add() packs their
// values, so names[k] labels column k of the analog dataset; e.g. analog {true, false, true,
// false} gives {"AIn0", "AIn2"}.
std::vector<std::string> analogNames(const InputSelection& inputs) {
  std::vector<std::string> names;
  for (int i = 0; i < AnalogCount; ++i)
    if (inputs.analog[size_t(i)]) names.push_back("AIn" + std::to_string(i));
  return names;
}

// Rows waiting for the next whole chunk.
struct Rows {
  // One buffer per dataset, rows back to back: raw and sensors take sensors.size() values per row,
  // analog one per selected analog input, the others one value per row.
  std::vector<double> time;
  std::vector<uint16_t> raw;
  std::vector<float> sensors;
  std::vector<float> analog;
  std::vector<uint16_t> port;
  std::vector<uint32_t> counter;

  void clear() { *this = Rows(); }
};

// A FrameSink that buffers frames in rows and appends them to the datasets every ChunkRows frames,
// so each append covers one whole chunk. begin() must run before write(), because the datasets
// only exist from then on.
class Hdf5Sink : public FrameSink {
public:
  // The file is created here, so a path that cannot be written throws from the constructor, before
  // begin(). The error stack is silenced first so that this failure is reported without libhdf5's
  // printout.
  Hdf5Sink(const std::string& path, int compression) : path(path), compression(compression) {
    hdf5::silenceErrorStack();
    file = hdf5::createFile(path);
  }

  // sensors and inputs must be set before createDatasets(), which sizes the sensor datasets by
  // sensors.size() and reads inputs; describe() reads inputs as well.
  void begin(const StreamSetup& setup) override {
    sensors = sensorsByColumn(setup.inputs);
    inputs = setup.inputs;
    createDatasets(setup);
    describe(setup);
  }

  // Each frame adds one row and the flush fires at exactly ChunkRows; e.g. 2500 frames spread over
  // several calls flush at 1024 and 2048, leaving 452 rows pending until finish().
  void write(const std::vector<StreamFrame>& frames) override {
    for (const StreamFrame& frame : frames) {
      add(frame);
      if (++pending == ChunkRows) flush();
    }
  }

  void finish(const StreamEnd& end) override {
    // time is only engaged after begin(), so without it no dataset or attribute is written and the
    // file is just closed.
    if (!time) return closeFile();
    flush();
    hdf5::writeAttribute(file.id(), "frames", int64_t(end.frames));
    hdf5::writeAttribute(file.id(), "end", end.reason);
    // Datasets are closed before the file: while any object stays open, libhdf5's default weak
    // close degree keeps the file open, and the size that closeFile() measures would not be the
    // final one.
    for (auto* dataset : {&time, &raw, &values, &analog, &port, &counter})
      if (*dataset) (*dataset)->close();
    closeFile();
  }

  // While the file is open, libhdf5 reports its current size. When the id is not valid, or the
  // query fails, the last stored finalSize is returned instead.
  uint64_t bytesWritten() const override {
    hsize_t size = finalSize;
    if (file.id() >= 0) H5Fget_filesize(file.id(), &size);
    return size;
  }

private:
  using Dataset = std::optional<hdf5::AppendableDataset>;

  void closeFile() {
    // libhdf5's size is taken before closing as a fallback, then replaced by the size on disk
    // whenever that can be read after the close.
    finalSize = bytesWritten();
    file.close("Cannot complete '" + path + "'");
    // The file's end is only written on closing.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) finalSize = size;
  }

  // time is always created, and flush() relies on that; every other dataset exists only for
  // selected inputs, and an unengaged one is skipped by flush() and finish(). A column count of 0
  // makes time, port and counter 1-D.
  void createDatasets(const StreamSetup& setup) {
    const auto make = [&](Dataset& dataset, const char* name, hid_t fileType, hid_t memoryType,
                          size_t columns) {
      dataset.emplace(file.id(), name, fileType, memoryType, columns, ChunkRows, compression);
    };
    make(time, "time", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 0);
    hdf5::writeAttribute(time->id(), "unit", std::string("s"));
    hdf5::writeAttribute(time->id(), "description",
                         std::string("seconds since start_time, from the device's frame rate"));
    if (!sensors.empty()) createSensorDatasets(setup, make);
    const std::vector<std::string> analogs = analogNames(inputs);
    if (!analogs.empty()) {
      make(analog, "analog", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, analogs.size());
      hdf5::writeAttribute(analog->id(), "names", analogs);
      hdf5::writeAttribute(analog->id(), "unit", std::string("V"));
    }
    if (inputs.port) {
      make(port, "port", H5T_STD_U16LE, H5T_NATIVE_UINT16, 0);
      hdf5::writeAttribute(port->id(), "description",
                           std::string("digital port 1, bit n = line IO-n"));
    }
    if (inputs.counter) make(counter, "counter", H5T_STD_U32LE, H5T_NATIVE_UINT32, 0);
  }

  // names and units follow the sensors order that add() uses, so column k of both sensor datasets
  // is names[k]; unitOf is indexed by sensor index, 0 to 63.
  template <typename Make> void createSensorDatasets(const StreamSetup& setup, const Make& make) {
    std::vector<std::string> names, units;
    const std::array<std::string, 64> unitOf = sensorUnits(setup.calibrator);
    for (int index : sensors) {
      names.push_back(sensorName(index));
      units.push_back(unitOf[size_t(index)]);
    }
    make(raw, "sensors_raw", H5T_STD_U16LE, H5T_NATIVE_UINT16, sensors.size());
    hdf5::writeAttribute(raw->id(), "names", names);
    hdf5::writeAttribute(raw->id(), "description", std::string("16-bit sensor words"));
    make(values, "sensors", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, sensors.size());
    hdf5::writeAttribute(values->id(), "names", names);
    hdf5::writeAttribute(values->id(), "units", units);
    hdf5::writeAttribute(values->id(), "unit", setup.calibrator.unit);
    hdf5::writeAttribute(values->id(), "description",
                         std::string("sensor readings through the calibration file's curves; "
                                     "a sensor without points keeps its reading"));
  }

  // Attributes of the root group: the device, the program, the rates, the selection, the
  // calibration and the start, given both as text and as milliseconds.
  void describe(const StreamSetup& setup) {
    const hid_t root = file.id();
    const DeviceIdentity& id = setup.identity;
    hdf5::writeAttribute(root, "device", id.device);
    hdf5::writeAttribute(root, "identifier", id.identifier);
    hdf5::writeAttribute(root, "device_type", id.type);
    hdf5::writeAttribute(root, "firmware", id.firmware);
    hdf5::writeAttribute(root, "serial_number", id.serialNumber);
    hdf5::writeAttribute(root, "library_version", id.apiVersion);
    hdf5::writeAttribute(root, "program", programVersion());
    hdf5::writeAttribute(root, "rate", setup.rate);
    hdf5::writeAttribute(root, "device_rate", setup.deviceRate);
    hdf5::writeAttribute(root, "inputs", inputListText(inputs));
    hdf5::writeAttribute(root, "calibration_file", setup.calibrationFile);
    hdf5::writeAttribute(root, "calibration_unit", setup.calibrator.unit);
    hdf5::writeAttribute(root, "start_time", isoTimeText(setup.startMs));
    hdf5::writeAttribute(root, "start_time_ms", int64_t(setup.startMs));
    hdf5::writeAttribute(root, "compression", int64_t(compression));
    // Until finish() says otherwise: a file left by a killed process says so.
    hdf5::writeAttribute(root, "end", std::string("unfinished"));
  }

  // Every buffer gets a value for each frame, port and counter included, even when they are not
  // selected; flush() only writes the buffers whose dataset exists. The counter is narrowed to 32
  // bits to match its U32 dataset.
  void add(const StreamFrame& frame) {
    rows.time.push_back(frame.seconds);
    for (int index : sensors) {
      rows.raw.push_back(frame.raw[size_t(index)]);
      rows.sensors.push_back(frame.calibrated.sensors[index]);
    }
    for (size_t i = 0; i < frame.calibrated.analog.size(); ++i)
      if (inputs.analog[i]) rows.analog.push_back(frame.calibrated.analog[i]);
    rows.port.push_back(frame.calibrated.digitalInputs);
    rows.counter.push_back(static_cast<uint32_t>(frame.calibrated.counter));
  }

  void flush() {
    // Returns early with nothing pending, so a finish() after an exact multiple of ChunkRows
    // frames appends nothing. Each buffer holds pending rows of its own width, so the same row
    // count applies to all of them.
    if (pending == 0) return;
    time->append(rows.time.data(), pending);
    if (raw) raw->append(rows.raw.data(), pending);
    if (values) values->append(rows.sensors.data(), pending);
    if (analog) analog->append(rows.analog.data(), pending);
    if (port) port->append(rows.port.data(), pending);
    if (counter) counter->append(rows.counter.data(), pending);
    rows.clear();
    pending = 0;
  }

  std::string path;
  int compression;
  std::vector<int> sensors;
  InputSelection inputs;
  hdf5::Handle file;
  Dataset time, raw, values, analog, port, counter;
  Rows rows;
  // Number of frames buffered in rows, from 0 to ChunkRows; flush() resets it.
  size_t pending = 0;
  // Size reported once the file is closed: first libhdf5's figure, then the file system's.
  uint64_t finalSize = 0;
};

} // namespace

// Any failure to create the file throws out of this call, through the constructor.
std::unique_ptr<FrameSink> openHdf5Sink(const std::string& path, int compression) {
  return std::make_unique<Hdf5Sink>(path, compression);
}

} // namespace kelcli
