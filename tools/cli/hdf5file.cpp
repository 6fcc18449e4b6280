/*
 * Wraps the HDF5 C API: Handle owns one identifier with its close function, and AppendableDataset
 * grows a chunked dataset row by row. A failing call ends in fail, which throws std::runtime_error
 * with the caller's text and the innermost HDF5 message, then clears the error stack so the next
 * failure starts empty. silenceErrorStack turns off the library's automatic printing and leaves
 * the messages for lastMessage. createFile truncates an existing file, and attributes replace any
 * attribute of the same name.
 */
#include "hdf5file.h"

#include <stdexcept>

namespace kelcli::hdf5 {

namespace {

// The deepest message of the current error stack: the one that names the cause.
std::string lastMessage() {
  std::string message;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned n, const H5E_error2_t* error, void* data) -> herr_t {
        // Walking upward, entry 0 is the innermost error, and only its description is kept.
        if (n == 0 && error->desc) *static_cast<std::string*>(data) = error->desc;
        return 0;
      },
      &message);
  H5Eclear2(H5E_DEFAULT);
  return message;
}

[[noreturn]] void fail(const std::string& what) {
  const std::string cause = lastMessage();
  throw std::runtime_error(what + (cause.empty() ? "." : ": " + cause + "."));
}

void check(herr_t status, const std::string& what) {
  if (status < 0) fail(what);
}

// A variable-length UTF-8 string type.
Handle stringType() {
  // With variable-length strings the data given to H5Awrite are pointers to C strings, not the
  // characters themselves.
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "Cannot make a string type");
  check(H5Tset_size(type.id(), H5T_VARIABLE), "Cannot make a string type");
  check(H5Tset_cset(type.id(), H5T_CSET_UTF8), "Cannot make a string type");
  return type;
}

void writeAttribute(hid_t object, const std::string& name, hid_t type, hid_t space,
                    const void* data) {
  const std::string what = "Cannot write attribute '" + name + "'";
  // An existing attribute is deleted first, so writing the same name twice replaces it instead of
  // making H5Acreate2 fail.
  if (H5Aexists(object, name.c_str()) > 0) check(H5Adelete(object, name.c_str()), what);
  Handle attribute(H5Acreate2(object, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT),
                   H5Aclose, what);
  check(H5Awrite(attribute.id(), type, data), what);
}

Handle scalarSpace() { return Handle(H5Screate(H5S_SCALAR), H5Sclose, "Cannot make a dataspace"); }

} // namespace

// Takes ownership of id. A negative id means the call that made it failed, so the constructor
// throws with the pending HDF5 message.
Handle::Handle(hid_t id, herr_t (*close)(hid_t), const std::string& what) : id_(id), close_(close) {
  if (id_ < 0) fail(what);
}

Handle::~Handle() {
  if (id_ >= 0) close_(id_);
}

Handle::Handle(Handle&& other) noexcept : id_(other.id_), close_(other.close_) {
  // The moved-from handle gets an invalid id, so its destructor closes nothing.
  other.id_ = H5I_INVALID_HID;
}

Handle& Handle::operator=(Handle&& other) noexcept {
  // Swapping gives the old id to other, whose destructor then closes it.
  std::swap(id_, other.id_);
  std::swap(close_, other.close_);
  return *this;
}

// Unlike the destructor, close reports a failing close. The id is cleared first, so the destructor
// never closes it again, even when check throws.
void Handle::close(const std::string& what) {
  const hid_t id = id_;
  id_ = H5I_INVALID_HID;
  if (id >= 0) check(close_(id), what);
}

void silenceErrorStack() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

Handle createFile(const std::string& path) {
  return Handle(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose,
                "Cannot create '" + path + "'");
}

AppendableDataset::AppendableDataset(hid_t parent, const std::string& name, hid_t fileType,
                                     hid_t memoryType, size_t columns, size_t chunkRows,
                                     int compression)
    : name(name), memoryType(memoryType), columns(columns) {
  const std::string what = "Cannot create dataset '" + name + "'";
  // A columns value of 0 makes a one-dimensional dataset; otherwise it is rows by columns. The
  // dataset starts with no rows and an unlimited row count, which HDF5 allows only with the
  // chunked layout set below.
  const int rank = columns == 0 ? 1 : 2;
  const hsize_t start[2] = {0, hsize_t(columns)};
  const hsize_t limit[2] = {H5S_UNLIMITED, hsize_t(columns)};
  const hsize_t chunk[2] = {hsize_t(chunkRows), hsize_t(columns)};
  Handle space(H5Screate_simple(rank, start, limit), H5Sclose, what);
  Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, what);
  check(H5Pset_chunk(properties.id(), rank, chunk), what);
  if (compression > 0) {
    // The shuffle filter runs before deflate and groups bytes of equal significance, which usually
    // compresses better.
    check(H5Pset_shuffle(properties.id()), what);
    check(H5Pset_deflate(properties.id(), unsigned(compression)), what);
  }
  dataset = Handle(H5Dcreate2(parent, name.c_str(), fileType, space.id(), H5P_DEFAULT,
                              properties.id(), H5P_DEFAULT),
                   H5Dclose, what);
}

void AppendableDataset::append(const void* data, size_t rows) {
  if (rows == 0) return;
  const std::string what = "Cannot write dataset '" + name + "'";
  const int rank = columns == 0 ? 1 : 2;
  // Extends the dataset and selects only the new rows: with 100 rows written and 10 appended, the
  // extent becomes 110 and the hyperslab starts at row 100 with a count of 10.
  const hsize_t size[2] = {hsize_t(rowCount + rows), hsize_t(columns)};
  check(H5Dset_extent(dataset.id(), size), what);
  Handle fileSpace(H5Dget_space(dataset.id()), H5Sclose, what);
  const hsize_t offset[2] = {hsize_t(rowCount), 0};
  const hsize_t count[2] = {hsize_t(rows), hsize_t(columns)};
  check(H5Sselect_hyperslab(fileSpace.id(), H5S_SELECT_SET, offset, nullptr, count, nullptr), what);
  Handle memorySpace(H5Screate_simple(rank, count, nullptr), H5Sclose, what);
  check(H5Dwrite(dataset.id(), memoryType, memorySpace.id(), fileSpace.id(), H5P_DEFAULT, data),
        what);
  // rowCount advances only after the write succeeded.
  rowCount += rows;
}

void writeAttribute(hid_t object, const std::string& name, const std::string& value) {
  const Handle type = stringType();
  const char* text = value.c_str();
  // Passes the address of the pointer, because a variable-length string attribute takes an array
  // of char pointers, here holding one.
  writeAttribute(object, name, type.id(), scalarSpace().id(), &text);
}

void writeAttribute(hid_t object, const std::string& name, const std::vector<std::string>& values) {
  const Handle type = stringType();
  std::vector<const char*> texts;
  for (const std::string& value : values)
    texts.push_back(value.c_str());
  const hsize_t size[1] = {hsize_t(values.size())};
  const Handle space(H5Screate_simple(1, size, nullptr), H5Sclose, "Cannot make a dataspace");
  writeAttribute(object, name, type.id(), space.id(), texts.data());
}

void writeAttribute(hid_t object, const std::string& name, double value) {
  writeAttribute(object, name, H5T_NATIVE_DOUBLE, scalarSpace().id(), &value);
}

void writeAttribute(hid_t object, const std::string& name, int64_t value) {
  writeAttribute(object, name, H5T_NATIVE_INT64, scalarSpace().id(), &value);
}

} // namespace kelcli::hdf5
