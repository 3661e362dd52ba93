// rezc: compiles a resource source into a resource file.
//   rezc [-I dir]... [--depfile file] -o output.rsrc source.r
// Exit status 0 on success, 1 for a mistake in the source (reported as
// file:line: message), 2 for a usage or file-system problem.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler.h"
#include "resfile.h"

namespace {

// Returns 2, the usage exit status, so a bad command line can end in one return statement; the
// help option ignores the value and exits 0.
int Usage() {
  std::fprintf(stderr, "usage: rezc [-I dir]... [--depfile file] -o output.rsrc source.r\n");
  return 2;
}

// Make-style rule so that Ninja rebuilds when an included file changes.
std::string EscapeForDepfile(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  rezc::Options options;
  std::string output, depfile, source;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value and advances i past it, so the loop doesn't
    // read it again as an option or source. Returns false when the option comes last.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "-I") {
      std::string dir;
      if (!value(dir)) return Usage();
      options.includeDirs.push_back(dir);
    } else if (a.rfind("-I", 0) == 0) {
      // A lone "-I" was matched above, so at least one character follows here: "-Iinc" adds "inc".
      options.includeDirs.push_back(a.substr(2));
    } else if (a == "-o") {
      if (!value(output)) return Usage();
    } else if (a == "--depfile") {
      if (!value(depfile)) return Usage();
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "rezc: unknown option %s\n", a.c_str());
      return Usage();
    } else if (source.empty()) {
      source = a;
    } else {
      return Usage();
    }
  }
  if (source.empty() || output.empty()) return Usage();

  rezc::Output compiled;
  try {
    compiled = rezc::CompileFile(source, options);
  } catch (const rezc::CompileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  tbres::ResourceFileImage image;
  // The reference is non-const because each resource's data is moved out below; compiled.files
  // stays intact for the depfile.
  for (auto& r : compiled.resources) {
    tbres::Resource entry;
    entry.type = r.type;
    entry.id = r.id;
    if (!r.name.empty()) entry.name = r.name;
    entry.attributes = r.attrs;
    entry.data = std::move(r.data);
    image.resources.push_back(std::move(entry));
  }
  std::vector<uint8_t> bytes;
  // The whole image is built in memory first, so a failure here returns before the output is
  // written.
  if (auto err = image.Serialise(bytes); !err.ok()) {
    std::fprintf(stderr, "rezc: %s: %s\n", output.c_str(), err.message.c_str());
    return 2;
  }
  if (auto err = tbres::WriteFileAtomically(output, bytes); !err.ok()) {
    std::fprintf(stderr, "rezc: %s\n", err.message.c_str());
    return 2;
  }
  // Runs only once the output is written, so a depfile error exits 2 with the new output already
  // in place.
  if (!depfile.empty()) {
    std::string rule = EscapeForDepfile(output) + ":";
    // With output "out.rsrc" and files "a.r" and "b.r", the rule reads "out.rsrc: a.r b.r".
    for (const auto& f : compiled.files) rule += " " + EscapeForDepfile(f);
    rule += "\n";
    if (auto err = tbres::WriteFileAtomically(depfile, {reinterpret_cast<const uint8_t*>(rule.data()), rule.size()});
        !err.ok()) {
      std::fprintf(stderr, "rezc: %s\n", err.message.c_str());
      return 2;
    }
  }
  return 0;
}
