#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

// Thin helpers over libhdf5's C interface: owned handles, appendable
// datasets and attributes. Failures throw std::runtime_error with HDF5's
// innermost message.
namespace kelcli::hdf5 {

// An HDF5 id closed by its own close function.
class Handle {
public:
  Handle() = default;
  Handle(hid_t id, herr_t (*close)(hid_t), const std::string& what);
  ~Handle();
  Handle(Handle&& other) noexcept;
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  hid_t id() const { return id_; }
  // Closes now; throws when closing fails (a file that cannot be completed).
  void close(const std::string& what);

private:
  hid_t id_ = H5I_INVALID_HID;
  herr_t (*close_)(hid_t) = nullptr;
};

// Stops libhdf5 from printing its error stack; our messages say what failed.
void silenceErrorStack();

Handle createFile(const std::string& path);

// A chunked dataset of `columns` values per row (0: one value, a 1-D dataset)
// that grows by rows without limit; shuffle and deflate when `compression` > 0.
// Stored as `fileType`, appended from memory as `memoryType`.
class AppendableDataset {
public:
  AppendableDataset(hid_t parent, const std::string& name, hid_t fileType, hid_t memoryType,
                    size_t columns, size_t chunkRows, int compression);
  // `rows` rows of `columns` values of the memory type, row by row.
  void append(const void* data, size_t rows);
  hid_t id() const { return dataset.id(); }
  uint64_t rows() const { return rowCount; }
  void close() { dataset.close("Cannot close dataset '" + name + "'"); }

private:
  std::string name;
  hid_t memoryType;
  size_t columns;
  uint64_t rowCount = 0;
  Handle dataset;
};

void writeAttribute(hid_t object, const std::string& name, const std::string& value);
void writeAttribute(hid_t object, const std::string& name, const std::vector<std::string>& values);
void writeAttribute(hid_t object, const std::string& name, double value);
void writeAttribute(hid_t object, const std::string& name, int64_t value);

} // namespace kelcli::hdf5
