// kymo render RECORD: Verimo's display of a recording, drawn headless to PNG (and
// PICT). The options every render takes are parsed here; other files add theirs
// with KYMO_RENDER_OPTIONS.
#include "render.h"

#include <malloc.h>
#include <strings.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace kymo::app {

namespace {

std::vector<RenderOptionParser>& Parsers() {
  static std::vector<RenderOptionParser> list;
  return list;
}

// --select's help but its default, which each subcommand gives.
constexpr const char* kSelectHelp =
    "  --select FROM:TO   the analysed stretch, in seconds (1.2:1.35, 1200ms:1350ms; a time\n"
    "                     goes to the nearest sample) or in samples (#1200:#1350); the end\n"
    "                     is exclusive, an empty side is the recording's start or end\n";

constexpr const char* kCommonHelp =
    "  --size WxH         the window's content size, 300..2000 x 200..2000 (default 600x420)\n"
    "  -o, --output FILE  the PNG to write (- for standard output, when it is not a terminal)\n"
    "  --desktop          write the whole desktop (the window with its frame) instead of\n"
    "                     the window's content\n"
    "  --picture FILE     also write the display's snapshot picture as a PICT file (with the\n"
    "                     512-byte header), and that picture played back as FILE.png beside it\n"
    "                     (none for a device or a pipe, such as /dev/stdout or -)\n"
    "  --scale S          the snapshot picture's scale, 1 to 8 (default 1); its PNG is S times\n"
    "                     the content less the scroll bar's 15 pixels each way (2000x2000 at 8\n"
    "                     takes about 1 GB)\n"
    "  --readouts         print the header texts Verimo drew (time from the selection's start\n"
    "                     and axis of the current sample, duration and mean axis of the\n"
    "                     selection, or the status)\n";

constexpr const char* kRenderHead =
    "[options] RECORD\n"
    "\n"
    "RECORD is a WFDB record (NAME.hea, or NAME with NAME.hea beside it), an EDF/EDF+/BDF\n"
    "file or a CSV file. Exit status: 0 done, 1 the recording (or the bundle, or an output\n"
    "file) could not be used, 2 usage.\n"
    "\n"
    "options (default output: RECORD's name with .png, in the current folder):\n";
constexpr const char* kRenderSelectDefault = "                     (default: the whole recording)\n";
constexpr const char* kRateHelp = "  --rate HZ          a CSV file without a time column: its samples per second\n";

constexpr const char* kDemoHead =
    "[options]\n"
    "\n"
    "Draws a synthetic ECG whose axis is known (default 60 degrees), with the selection on\n"
    "one QRS complex, and says where the PNG is and which axis Verimo should show. Its six\n"
    "channels, in mV at 500 samples/s, are the limb leads I, II, III, aVR, aVL and aVF\n"
    "(channels 1 to 6); Verimo reads I and II unless --lead says otherwise.\n"
    "\n"
    "options (default output: verimo-demo.png in the current folder):\n"
    "  --axis DEG         the QRS axis of the synthetic heart vector, -180 to 180\n";
constexpr const char* kDemoSelectDefault =
    "                     (default: the second beat's QRS complex)\n";

char gUsage[2][16384];

void BuildUsage(int which) {
  std::string text = which == 0 ? kRenderHead : kDemoHead;
  text += kSelectHelp;
  text += which == 0 ? kRenderSelectDefault : kDemoSelectDefault;
  text += kCommonHelp;
  if (which == 0) text += kRateHelp;
  for (const RenderOptionParser& p : Parsers())
    if (p.help) text += p.help;
  text += "\n";
  std::snprintf(gUsage[which], sizeof gUsage[which], "%s", text.c_str());
}

}  // namespace

bool ParseInt(const std::string& text, long lo, long hi, int32_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = int32_t(v);
  return true;
}

bool ParseRate(const std::string& text, double* rate, std::string* error) {
  char* end = nullptr;
  const double r = std::strtod(text.c_str(), &end);
  // Below 1e-6 (a sample every 11 days) the interval is no longer a usable number.
  if (text.empty() || *end != '\0' || !(r >= 1e-6) || r > 1e7) {
    *error = "--rate wants samples per second (from 0.000001 to 10000000), not '" + text + "'";
    return false;
  }
  *rate = r;
  return true;
}

int OptionValue(const std::vector<std::string>& args, size_t i, const std::string& name, std::string* value,
                std::string* error) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) {
      *error = name + " needs a value";
      return -1;
    }
    *value = args[i + 1];
    return 2;
  }
  if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
    *value = a.substr(name.size() + 1);
    return 1;
  }
  return 0;
}

bool RegisterRenderOptions(const RenderOptionParser& parser) {
  Parsers().push_back(parser);
  BuildUsage(0);
  BuildUsage(1);
  return true;
}

const char* RenderUsage(int which) {
  which = which == 1 ? 1 : 0;
  if (!gUsage[which][0]) BuildUsage(which);
  return gUsage[which];
}

int ParseRenderOptions(const std::vector<std::string>& args, RenderRequest& request,
                       std::vector<std::string>* positional, std::string* error) {
  bool scaleGiven = false;
  for (size_t i = 0; i < args.size();) {
    const std::string& a = args[i];
    std::string value;
    int taken = 0;
    if ((taken = OptionValue(args, i, "--select", &value, error)) != 0) {
      if (taken < 0) return 2;
      request.selection = value;
    } else if ((taken = OptionValue(args, i, "--size", &value, error)) != 0) {
      if (taken < 0) return 2;
      const size_t x = value.find_first_of("xX");
      int32_t w = 0, h = 0;
      if (x == std::string::npos || !ParseInt(value.substr(0, x), 1, 100000, &w) ||
          !ParseInt(value.substr(x + 1), 1, 100000, &h)) {
        *error = "--size wants WIDTHxHEIGHT, two whole numbers of pixels (e.g. 800x600), not '" + value + "'";
        return 2;
      }
      const int32_t askedW = w, askedH = h;
      ClampContentSize(&w, &h);
      if (w != askedW || h != askedH)
        std::fprintf(stderr, "kymo: note: --size %dx%d is outside 300..2000 x 200..2000: the window is %dx%d\n",
                     int(askedW), int(askedH), int(w), int(h));
      request.width = w;
      request.height = h;
    } else if ((taken = OptionValue(args, i, "--output", &value, error)) != 0 ||
               (taken = OptionValue(args, i, "-o", &value, error)) != 0) {
      if (taken < 0) return 2;
      if (value.empty()) {
        *error = "-o needs a file name";
        return 2;
      }
      request.output = value == "-" ? "/dev/stdout" : value;  // "-": standard output, as tools take it
    } else if ((taken = OptionValue(args, i, "--rate", &value, error)) != 0) {
      if (taken < 0 || !ParseRate(value, &request.csvRate, error)) return 2;
    } else if (a == "--desktop") {
      request.desktop = true;
      taken = 1;
    } else if ((taken = OptionValue(args, i, "--picture", &value, error)) != 0) {
      if (taken < 0) return 2;
      if (value.empty()) {
        *error = "--picture needs a file name";
        return 2;
      }
      request.picturePath = value == "-" ? "/dev/stdout" : value;
      if (value.size() > 4 && strcasecmp(value.c_str() + value.size() - 4, ".png") == 0)
        std::fprintf(stderr, "kymo: note: --picture %s is written as a PICT file, whatever its name; its PNG goes to %s\n",
                     ForTerminal(value).c_str(), ForTerminal(PicturePngPath(value)).c_str());
    } else if ((taken = OptionValue(args, i, "--scale", &value, error)) != 0) {
      if (taken < 0) return 2;
      if (!ParseInt(value, 1, 8, &request.pictureScale)) {
        *error = "--scale wants a whole number from 1 to 8, not '" + value + "'";
        return 2;
      }
      scaleGiven = true;
    } else if (a == "--readouts") {
      request.readouts = true;
      taken = 1;
    } else {
      for (const RenderOptionParser& p : Parsers()) {
        taken = p.parse(args, i, request, error);
        if (taken < 0) return 2;
        if (taken > 0) break;
      }
      if (taken == 0) {
        if (a.size() > 1 && a[0] == '-') {
          *error = "unknown option '" + a + "'";
          return 2;
        }
        positional->push_back(a);
        taken = 1;
      }
    }
    i += size_t(taken);
  }
  if (scaleGiven && request.picturePath.empty()) {
    *error = "--scale sets the scale of the --picture output; give --picture FILE too";
    return 2;
  }
  return 0;
}

namespace {

// The gap HeapInHugePages leaves (volatile: an allocation nothing reads may be left out).
void* volatile gHeapGap = nullptr;

// The heap from here on in huge pages, `bytes` of it. A render's small allocations
// after this point (recording blocks, lead samples, glyphs, the PNG's rows) come to
// some 2 MB, each fresh 4 KiB page of it a fault, zeroed and charged; a 2 MiB page is
// one fault. The heap is moved on to the next 2 MiB boundary (the gap before it is
// claimed and never touched) and the part after it advised for huge pages. Best
// effort: if a step does not go as planned the heap works as before.
void HeapInHugePages(size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer has its own allocator
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  // Nothing free is this large yet: it comes from the top of the heap, where the next
  // allocations would.
  void* probe = std::malloc(bytes + kHuge);
  if (!probe) return;
  const uintptr_t at = reinterpret_cast<uintptr_t>(probe);
  const uintptr_t start = (at + kHuge - 1) & ~(kHuge - 1);
  // Advised before anything is written there: a range already holding a small page
  // is not given a huge one.
  madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
  std::free(probe);
  // Kept to the end, never touched, so never faulted in.
  if (start - at >= 4096) gHeapGap = std::malloc(start - at);
#else
  (void)bytes;
#endif
}

}  // namespace

int RunAndReport(RenderRequest& request, const GlobalOptions& options, const std::string& preamble) {
  // A render's large buffers (the window's pixels before and after it is sized, font
  // data, the PNG's rows and deflate state) come and go once each. From the heap,
  // what one frees the next reuses; as separate mappings each would be handed back
  // to the system and the next taken afresh, page by page (a quarter of the render's
  // page faults). The process ends soon after, so nothing is kept long.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  HeapInHugePages(size_t(2) << 20);  // one huge page: a second, mostly unused, measured slower
  request.bundleDir = ResolveBundleDir(options);
  request.scramble = ScrambleFromEnvironment();
  RenderOutcome outcome;
  try {
    outcome = RunRender(request);
  } catch (const std::bad_alloc&) {
    PrintError("not enough memory for " + (request.picturePath.empty() ? request.output : request.picturePath) +
               " (a smaller --size or --scale needs less)");
    return 1;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 1;
  }
  if (outcome.exitCode != 0) {
    PrintError(outcome.error);
    return outcome.exitCode;
  }
  FILE* const text = ReportStream(request);
  std::fputs(preamble.c_str(), text);
  for (const std::string& line : outcome.readouts) std::fprintf(text, "%s\n", ForTerminal(line).c_str());
  // What went into a device or a pipe is not announced: it was not written as a file.
  for (const std::string& file : outcome.written)
    if (kymo::WrittenAsFile(file)) std::fprintf(text, "wrote %s\n", ForTerminal(file).c_str());
  // Readouts lost (a full disk, a closed pipe) are a failure, not a silent success.
  if (std::fflush(text) != 0 || std::ferror(text)) {
    PrintError(std::string(text == stdout ? "standard output" : "standard error") +
               ": the readouts could not be written: " + std::strerror(errno));
    return 1;
  }
  return 0;
}

FILE* ReportStream(const RenderRequest& request) {
  // An image sent to standard output must not have text written into it.
  for (const std::string* path : {&request.output, &request.picturePath})
    if (!path->empty() && kymo::NamesStandardOutput(*path)) return stderr;
  return stdout;
}

namespace {

int RunRenderCommand(const std::vector<std::string>& args, const GlobalOptions& options) {
  RenderRequest request;
  std::vector<std::string> positional;
  std::string error;
  if (int code = ParseRenderOptions(args, request, &positional, &error)) {
    PrintError(error + " (see kymo render --help)");
    return code;
  }
  if (positional.size() != 1) {
    PrintError(positional.empty() ? "render needs a RECORD (see kymo render --help)"
                                  : "render takes one RECORD, not " + std::to_string(positional.size()));
    return 2;
  }
  request.recordPath = positional[0];
  if (request.output.empty())
    request.output = std::filesystem::path(request.recordPath).stem().string() + ".png";
  return RunAndReport(request, options);
}

}  // namespace

}  // namespace kymo::app

KYMO_SUBCOMMAND(render, {"render", ::kymo::app::RenderUsage(0),
                         "draw a recording with Verimo to PNG (and PICT), headless", ::kymo::app::RunRenderCommand});
