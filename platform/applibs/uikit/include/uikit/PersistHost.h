#pragma once
// Keeping a main window's object in an XML file of the user's configuration folder: loaded at
// start, saved after each change and at the end. A file is always written whole under a
// temporary name, flushed to the device and renamed over the old one, so a crash at any moment
// leaves the old file or the new one, never a damaged one. A file that cannot be read as the
// object's (damaged, foreign, from a later version) is set aside under a name of its own, the
// object starts empty, and the host says so.

#include <pugixml.hpp>

#include <functional>
#include <string>

// An object a host keeps. Its root element's name says whose a file is.
class CXmlPersistent {
 public:
  virtual ~CXmlPersistent() = default;
  virtual const char* PersistRootName() const = 0;
  virtual void SaveTo(pugi::xml_node root) const = 0;
  // False (with a reason for a person) when the element cannot be taken; the object is then
  // left as ClearPersistent leaves it.
  virtual bool LoadFrom(const pugi::xml_node& root, std::string& why) = 0;
  virtual void ClearPersistent() = 0;

  // The host's: called after each change of the object.
  void SetChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

 protected:
  // Subclasses call it after each change that is to be kept.
  void PersistentChanged() {
    if (m_changed) m_changed();
  }

 private:
  std::function<void()> m_changed;
};

class CPersistHost {
 public:
  // The file `name` in the user's configuration folder for the program (`folder` below
  // "Quorvane G5/").
  void Attach(const std::string& folder, const std::string& name, CXmlPersistent* object);
  const std::string& GetPath() const { return m_path; }
  CXmlPersistent* GetObject() const { return m_object; }

  // Reads the file into the object. True when it was read or there is none yet. Otherwise the
  // file is set aside, the object cleared, and `message` says what happened and where the
  // file went.
  bool Load(std::string& message);
  // Writes the object when it changed since it was last read or written.
  bool SaveIfChanged(std::string& error);
  bool Save(std::string& error);
  bool IsChanged() const { return m_changed; }
  void MarkChanged() { m_changed = true; }

  // The same format at any path: for opening and saving lists by name.
  static bool Write(const std::string& path, const CXmlPersistent& object, std::string& error);
  static bool Read(const std::string& path, CXmlPersistent& object, std::string& error);
  // Renames a damaged file beside itself ("NAME.damaged-20240131-120000", numbered when that
  // exists); answers the new path, empty when it could not be moved.
  static std::string SetAside(const std::string& path);

 private:
  std::string m_path;
  CXmlPersistent* m_object = nullptr;  // not owned
  bool m_changed = false;
};
