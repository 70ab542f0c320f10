#pragma once
// Hands a finished file to a media library by copying it into the library's watched import
// folder, the way such libraries take in files dropped there. The base fixes the order of
// work; a syncer names its import folder.
//
// Safety: the destination (a sub-folder, from the command line) must stay inside the import
// folder: an absolute destination, a ".." part or a symbolic link leading outside is refused.
// The copy is written under a temporary name in the target folder and renamed when complete;
// an existing file of the same name is kept and the new one takes a free name ("a (1).mp4");
// a failed copy leaves no partial file.

#include <string>

class CFileSyncer {
 public:
  CFileSyncer() = default;
  virtual ~CFileSyncer() = default;
  CFileSyncer(const CFileSyncer&) = delete;
  CFileSyncer& operator=(const CFileSyncer&) = delete;

  void SetFromFile(const char* file);
  // A sub-folder inside the import folder; null or empty syncs into the import folder itself.
  void SetDestination(const char* destination);

  // Needs COM initialised on the calling thread. Answers true when the file is in place.
  bool Sync();

  // Where the last successful Sync put the file.
  const std::string& GetSyncedFile() const { return m_syncedFile; }
  // Why the last Sync failed, for a person ("no space left on the output device"); empty after
  // a success.
  const std::string& GetFailure() const { return m_failure; }

 protected:
  // The import folder for `file`; false when the library has none.
  virtual bool GetImportFolder(const std::string& file, std::string& folder) const = 0;

 private:
  std::string m_fromFile;
  std::string m_destination;
  // Records why the sync failed; answers false.
  bool Refuse(std::string why);
  // The same, for a system error met while `doing` something ("copying the file").
  bool RefuseErrno(int error, const std::string& doing);

  std::string m_syncedFile;
  std::string m_failure;
};
