#pragma once
// The application folders and file checks. The folder texts are scratch strings of at most
// 259 characters that end with the separator; a folder that would be longer is refused,
// never cut, and counts as one the system cannot give.

// The common application-data folder (created by the system when missing) followed by
// "Quorvane G5/"; ExecutableFolder when the system cannot give it.
const char* SharedDataFolder();
// The user's application-data folder (created by the system when missing) followed by
// "Quorvane G5/Common/"; ExecutableFolder when the system cannot give it.
const char* UserDataFolder();
// The host executable's folder, ending with the separator; empty when it cannot be had.
const char* ExecutableFolder();

// False for null, and for a missing file or folder on the way. A file that exists but
// cannot be opened (a folder, a socket, a file locked elsewhere) counts as existing.
bool FileExists(const char* path);
// The result is not reported.
void DeleteFile(const char* path);
