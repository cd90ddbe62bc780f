// Growable arrays with the small interface the dialog logic uses.
#pragma once
#include <string>
#include <vector>

// Wraps std::vector behind int sizes and indexes. Add returns the new item's index, and access
// goes through at(), so a negative or too large index throws std::out_of_range.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
 public:
  int GetSize() const { return static_cast<int>(m_items.size()); }
  int Add(ARG_TYPE item) {
    m_items.push_back(item);
    return GetSize() - 1;
  }
  void RemoveAll() { m_items.clear(); }
  TYPE& operator[](int i) { return m_items.at(static_cast<size_t>(i)); }
  const TYPE& operator[](int i) const { return m_items.at(static_cast<size_t>(i)); }
  TYPE& GetAt(int i) { return (*this)[i]; }

 private:
  std::vector<TYPE> m_items;
};

using CStringArray = CArray<std::string, const std::string&>;
