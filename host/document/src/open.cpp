/*
 * Picks the reader for a path and returns the recording it builds. OpenRecording calls Open, which
 * takes the file kind from the options or, for kAuto, from DetectFileKind. Detection also hands
 * back the header path, because a WFDB record may be given by its bare name or its .dat file.
 * Names that point to WFDB are tried before the content, and CSV is what remains.
 */
#include "kymo/doc/open.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <new>

#include "kymo/doc/csv.h"
#include "kymo/doc/edf.h"
#include "kymo/doc/wfdb.h"
#include "mapped_file.h"
#include "text_util.h"

namespace kymo::doc {

using detail::BaseName;
using detail::FileExists;

namespace {

// "run.1.EDF" gives "edf"; a base name whose only dot comes first, such as ".hea", gives none. The
// cast matters because std::tolower is undefined for negative char values.
std::string Extension(const std::string& path) {
  const std::string base = BaseName(path);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = base.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A dot before the last slash belongs to a folder: "a.b/rec" comes back whole.
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The length test comes first, so the null data of an empty mapping is not compared. The literal
// is split after \xFF because the B would otherwise count as another hex digit.
bool IsEdfMagic(const uint8_t* p, size_t n) {
  return n >= 8 && (std::memcmp(p, "0       ", 8) == 0 || std::memcmp(p, "\xFF" "BIOSEMI", 8) == 0);
}

}  // namespace

// Writes *headerPath only when the answer is kWfdb, so the caller must give it a usable value
// beforehand.
FileKind DetectFileKind(const std::string& path, std::string* headerPath) {
  auto wfdb = [&](const std::string& hea) {
    if (headerPath) *headerPath = hea;
    return FileKind::kWfdb;
  };
  const std::string ext = Extension(path);
  if (ext == "hea") return wfdb(path);
  if (!FileExists(path)) {
    if (FileExists(path + ".hea")) return wfdb(path + ".hea");
    // Let the mapping say why the file cannot be opened.
    detail::MappedFile probe(path, BaseName(path));
  }
  // "100.dat" is WFDB only with "100.hea" beside it; otherwise its content decides.
  if (ext == "dat" && FileExists(WithoutExtension(path) + ".hea")) return wfdb(WithoutExtension(path) + ".hea");
  detail::MappedFile file(path, BaseName(path));
  if (IsEdfMagic(file.Data(), file.Size())) return FileKind::kEdf;
  if (ext == "edf" || ext == "bdf" || ext == "rec")
    throw RecordingError(BaseName(path), "is not an EDF or BDF file: it does not begin with the version field "
                                         "\"0\" of EDF or 0xFF \"BIOSEMI\" of BDF");
  return FileKind::kCsv;
}

namespace {

std::unique_ptr<Recording> Open(const std::string& path, const OpenOptions& options) {
  std::string header = path;
  FileKind kind = options.kind;
  if (kind == FileKind::kAuto) kind = DetectFileKind(path, &header);
  switch (kind) {
    case FileKind::kWfdb:
      // A kind forced by the caller skips detection, so a bare record name is completed here.
      if (options.kind == FileKind::kWfdb && Extension(path) != "hea" && !FileExists(path) &&
          FileExists(path + ".hea"))
        header = path + ".hea";
      return ReadWfdb(header, options);
    case FileKind::kEdf: return ReadEdf(path, options);
    case FileKind::kCsv:
    case FileKind::kAuto: break;
  }
  return ReadCsv(path, options);
}

}  // namespace

std::unique_ptr<Recording> OpenRecording(const std::string& path, const OpenOptions& options) {
  // The readers report their own errors; anything else that escapes them
  // still reaches the caller as a RecordingError naming the file.
  try {
    return Open(path, options);
  } catch (const RecordingError&) {
    throw;
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception and must be caught ahead of it to get this message.
    throw RecordingError(BaseName(path), "not enough memory to read the file");
  } catch (const std::exception& e) {
    throw RecordingError(BaseName(path), std::string("cannot read the file: ") + e.what());
  }
}

}  // namespace kymo::doc
