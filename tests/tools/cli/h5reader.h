/*
 * Wraps one HDF5 file opened read-only for checking kel-cli's output, with its handle owned by the
 * object and closed in the destructor. Every accessor opens the dataset or attribute it needs,
 * reads it into ordinary C++ values and closes what it opened before returning, so calls can come
 * in any order and hold no HDF5 state between them. Copying is deleted so the file handle is
 * closed exactly once.
 */
#pragma once

// Reads kel-cli's HDF5 files back through the HDF5 library.
#include <hdf5.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace clitest {

class H5Reader {
public:
  explicit H5Reader(const std::string& path)
      : file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)) {
    if (file < 0) throw std::runtime_error("cannot open " + path);
  }
  ~H5Reader() { H5Fclose(file); }
  H5Reader(const H5Reader&) = delete;
  H5Reader& operator=(const H5Reader&) = delete;

  bool has(const std::string& name) const { return H5Lexists(file, name.c_str(), H5P_DEFAULT) > 0; }

  // Rows and columns (1 for a 1-D dataset).
  std::pair<size_t, size_t> shape(const std::string& name) const {
    const hid_t set = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(set);
    // Only as many entries as the dataset has dimensions are written, so a 1-D dataset keeps the
    // preset 1 column and {rows, 1} comes back.
    hsize_t dims[2] = {0, 1};
    H5Sget_simple_extent_dims(space, dims, nullptr);
    H5Sclose(space);
    H5Dclose(set);
    return {size_t(dims[0]), size_t(dims[1])};
  }

  template <typename T> std::vector<T> read(const std::string& name, hid_t memoryType) const {
    const auto [rows, columns] = shape(name);
    std::vector<T> values(rows * columns);
    const hid_t set = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    // An empty dataset gives an empty vector without calling H5Dread.
    if (!values.empty()) H5Dread(set, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(set);
    return values;
  }

  std::string text(const std::string& object, const std::string& name) const {
    const hid_t attribute =
        H5Aopen_by_name(file, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
    const hid_t type = H5Aget_type(attribute);
    char* value = nullptr;
    // For a variable-length string attribute, HDF5 allocates the text itself and stores its
    // pointer in `value`; a null pointer becomes "".
    H5Aread(attribute, type, &value);
    std::string result = value ? value : "";
    H5free_memory(value);
    H5Tclose(type);
    H5Aclose(attribute);
    return result;
  }

  std::vector<std::string> texts(const std::string& object, const std::string& name) const {
    const hid_t attribute =
        H5Aopen_by_name(file, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
    const hid_t type = H5Aget_type(attribute);
    const hid_t space = H5Aget_space(attribute);
    std::vector<char*> values(size_t(H5Sget_simple_extent_npoints(space)));
    // Each element gets a pointer to a string allocated by HDF5, copied into `result` on the next
    // line before H5Dvlen_reclaim frees them all.
    H5Aread(attribute, type, values.data());
    std::vector<std::string> result(values.begin(), values.end());
    H5Dvlen_reclaim(type, space, H5P_DEFAULT, values.data());
    H5Sclose(space);
    H5Tclose(type);
    H5Aclose(attribute);
    return result;
  }

  template <typename T> T number(const std::string& name, hid_t memoryType) const {
    T value{};
    // Opened on the file handle, so `name` is an attribute of the root group; `value` stays
    // value-initialised if the read does nothing.
    const hid_t attribute = H5Aopen(file, name.c_str(), H5P_DEFAULT);
    H5Aread(attribute, memoryType, &value);
    H5Aclose(attribute);
    return value;
  }

private:
  hid_t file;
};

} // namespace clitest
