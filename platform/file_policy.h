// Which files a document may touch. In restricted mode (the default) a
// document may read the files named on the command line, anything under
// the readable directories (the library path, font directories, -sREADPATH)
// and anything under the writable ones (-sWRITEPATH), which are the only
// places it may create, overwrite, delete, rename or list files. Without
// restriction every request is allowed, as the operating system allows it.
//
// Names are judged by where they lead: "..", "." and symbolic links are
// resolved first (realpath), so neither a link nor a climb out of an allowed
// directory reaches a file outside it. A name that does not exist yet is
// judged by its resolved parent directory. The standard streams are special
// names of the file layer and never come here; nor do the device's output
// files, which the command line names.
#pragma once

enum file_policy_access { file_read, file_write };

void file_policy_set_restricted(bool restricted);
bool file_policy_restricted();

// Additions take effect for later requests. A name that cannot be resolved
// (it does not exist) adds nothing.
void file_policy_allow_read_file(const char* name);
void file_policy_allow_read_dir(const char* dir);
void file_policy_allow_write_dir(const char* dir);
// A list of directories separated by ";" or ":" (the -sREADPATH and
// -sWRITEPATH texts).
void file_policy_allow_dirs(const char* list, file_policy_access access);
// Back to restricted with nothing allowed (tests, the fuzz harness).
void file_policy_reset();

// May the terminated name be opened for this access?
bool file_policy_may_open(const char* name, file_policy_access access);
// May a library lookup (run, findfont) try a relative name in the current
// directory? Restricted, only for the files named on the command line: a
// font or program lying there is not on the library path.
bool file_policy_may_look_up_as_given(const char* name);
// May the directory entry named be deleted, or be a rename's source or
// target? The entry itself is judged, not what a link in it points to.
bool file_policy_may_change(const char* name);
// May the files of this directory be listed? (filenameforall; the empty
// name is the current directory.)
bool file_policy_may_list(const char* dir, unsigned length);
