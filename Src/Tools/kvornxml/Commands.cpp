/*
 * Turns a command line into one command and its outcome into an exit status. Main picks the
 * command by the first word and passes the remaining arguments on. The commands that load a
 * message share one path: takeInputOptions strips the input options from a copy of the arguments,
 * the number left is checked, loadMessage opens and parses FILE, and the message object is then
 * queried and its answer written to io.out. Diagnostics go to io.err. Automation errors are caught
 * around that query in the command itself, and those raised elsewhere end in Main's handlers.
 */
#include "Commands.h"

#include "InputFile.h"
#include "RecordTable.h"
#include "ScriptHost.h"
#include "TypeLibText.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/Text.h"
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/TypeLib.h"
#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include <cstddef>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string_view>

#ifndef KVORN_VERSION
// Has to be a string literal, quotes included: Main joins it to its neighbours by literal
// concatenation, so a build that defines it as a bare word would not compile.
#define KVORN_VERSION "unknown"
#endif

namespace kvornxml {
namespace {

using automation::Ref;
using util_KvornXML::_KvornXml;

// Written to standard output when help is asked for, and to standard error when the tool is
// started without a command.
constexpr std::string_view kToolHelp =
    R"HELP(Usage: kvornxml COMMAND [ARGUMENTS]
       kvornxml --help | --version

Builds, inspects and scripts structured XML messages (root element KvornMSG).

Commands:
  run SCRIPT [ARG ...]       run a message script (SCRIPT "-" reads standard input)
  pretty FILE                the message indented for reading
  get FILE PATH ...          the value at each tag path, one line each
  count FILE PATH            the number of records of the record set at PATH
  records [--format F] FILE [PATH]
                             the records of the message, or of the record set at
                             PATH, as a table (F: table, csv or json)
  typelib                    the type library as IDL-like text
  register LIBRARY           register the component server LIBRARY
  unregister LIBRARY         remove the registration of LIBRARY

FILE "-" reads standard input. "kvornxml COMMAND --help" describes a command.
FILE and SCRIPT are read once; one that is not a regular file (a pipe, a FIFO,
a device) is read up to 256 MiB, or up to SIZE with --stream-limit SIZE (K, M
or G: KiB, MiB, GiB), an option of run, pretty, get, count and records.

Exit status: 0 success; 1 the operation failed (for run: an unhandled script
error); 2 wrong command line (for run: a syntax error in the script); 3 a file
could not be read; 4 FILE is not well-formed XML.
)HELP";

// Goes through writeInputHelp, so the words "Exit status:" must stay in it exactly as spelled; the
// same holds for the help of pretty, get, count and records.
constexpr std::string_view kRunHelp =
    R"HELP(Usage: kvornxml run [--stream-limit SIZE] SCRIPT [ARG ...]

Runs the message script SCRIPT ("-" reads it from standard input). The script
drives message objects by late binding: CreateObject("util_KvornXML.KvornXml")
makes one, and every member is called by name. ARG ... are available to the
script as Arg(0), Arg(1), ... and ArgCount.

Print writes to standard output. An error that the script does not handle
stops it with one line on standard error:
  SCRIPT:LINE: error NUMBER (0xHEX) in SOURCE: DESCRIPTION
A syntax error is reported as SCRIPT:LINE:COLUMN: syntax error: WHAT, before
anything runs.

Exit status: 0 the script ran to its end; 1 an unhandled error stopped it;
2 syntax error; 3 the script file could not be read.
)HELP";

constexpr std::string_view kPrettyHelp =
    R"HELP(Usage: kvornxml pretty [--stream-limit SIZE] FILE

Loads the message FILE ("-" = standard input) and writes it indented: one
element or text per line, one TAB per level, lines ending in CR LF.

Exit status: 0 success; 3 FILE cannot be read; 4 FILE is not well-formed.
)HELP";

constexpr std::string_view kGetHelp =
    R"HELP(Usage: kvornxml get [--stream-limit SIZE] FILE PATH ...

Loads the message FILE ("-" = standard input) and writes the value at each tag
path (Header/Date, /KvornMSG/Header/Date, Header/Item[1]), one line each. A path
that selects nothing gives an empty line.

Exit status: 0 success; 1 a path was refused; 3 FILE cannot be read; 4 FILE is
not well-formed.
)HELP";

constexpr std::string_view kCountHelp =
    R"HELP(Usage: kvornxml count [--stream-limit SIZE] FILE PATH

Loads the message FILE ("-" = standard input) and writes the number of records
("Line" elements) of the record set at PATH. PATH "KvornMSG" counts the
message's own records; a path with "/" names a record set below the root
(Orders is qualified to /KvornMSG/Orders only when it has a "/").

Exit status: 0 success; 1 the path was refused; 3 FILE cannot be read; 4 FILE
is not well-formed.
)HELP";

// The HELP delimiter is needed here: the text contains "(N records)" in quotes, and a raw string
// without a delimiter would end at that closing parenthesis and quote.
constexpr std::string_view kRecordsHelp =
    R"HELP(Usage: kvornxml records [--format table|csv|json] [--stream-limit SIZE] FILE [PATH]

Loads the message FILE ("-" = standard input) and writes its records, or the
records of the record set at PATH (taken out with ExtractMRS): a column per
field name in order of first appearance, a row per record. A field that holds
a record set of its own shows "(N records)" in the table and CSV forms; the
JSON form nests its records.

  --format table   aligned columns (the default)
  --format csv     comma-separated values with a header line
  --format json    an array of objects, one per record

Exit status: 0 success; 1 the path was refused; 2 unknown format; 3 FILE
cannot be read; 4 FILE is not well-formed.
)HELP";

// Ends with an empty line so that the exit statuses, which writeInputHelp puts right after it,
// remain a paragraph of their own.
constexpr std::string_view kStreamLimitHelp =
    R"HELP(  --stream-limit SIZE  read an input that is not a regular file (a pipe, a
                       FIFO, a device, standard input from a pipe) up to SIZE
                       bytes (K, M or G: KiB, MiB, GiB; 256M when not given);
                       a longer one cannot be read (exit status 3)

)HELP";

// The help of a command that reads input: its text with the --stream-limit option before
// the exit statuses.
void writeInputHelp(std::ostream& out, std::string_view help) {
  // Splits at the first "Exit status:". If a help text lacked it, find would give npos and the
  // second substr would throw std::out_of_range, so a text passed here must contain it.
  const size_t exit = help.find("Exit status:");
  out << help.substr(0, exit) << kStreamLimitHelp << help.substr(exit);
}

constexpr std::string_view kTypelibHelp =
    R"HELP(Usage: kvornxml typelib

Writes the type library util_KvornXML (class, interface, enumeration, every
member with its dispatch id, parameters and defaults) as IDL-like text.
)HELP";

// One text for both commands: RegisterCommand prints it whichever of the two was asked about.
constexpr std::string_view kRegisterHelp =
    R"HELP(Usage: kvornxml register LIBRARY
Usage: kvornxml unregister LIBRARY

Loads the component server LIBRARY (a shared library such as
libutil_KvornXML.so) and calls its registration entry point: register records
its classes in the registry file, unregister removes them. The registry file
is $KVORN_REGISTRY, else $XDG_CONFIG_HOME/kvorn/registry, else
~/.config/kvorn/registry.

Exit status: 0 success; 1 the library could not be loaded or refused.
)HELP";

// Looks at the first argument alone. In "run SCRIPT --help" the option therefore belongs to the
// script, and in "get FILE --help" it is taken as a PATH.
bool wantsHelp(const Args& a) {
  return !a.empty() && (a[0] == "--help" || a[0] == "-h");
}

// Returns the status as well as writing the message, so that a caller can refuse a command line
// with a single return statement.
int usage(const Streams& io, const std::string& command, const std::string& what) {
  *io.err << "kvornxml " << command << ": " << what << "\n"
          << "Try 'kvornxml " << command << " --help'.\n";
  return kExitUsage;
}

// Leaves io.out alone. A caller that may already have written results flushes that stream first,
// so that they come out ahead of the error line.
void reportError(const Streams& io, const std::string& command, const automation::Error& e) {
  *io.err << "kvornxml " << command << ": error " << ErrorNumberText(e.Number()) << " in "
          << DiagnosticLine(e.Source()) << ": " << DiagnosticLine(e.Description()) << "\n";
}

// Replaces the conversion's own error with one that speaks of the PATH argument. It throws, so
// callers use it inside their try block, and a bad PATH ends as a failed operation rather than a
// usage error. Nothing is returned after Raise, so this relies on Raise not coming back.
std::u16string argText(const std::string& s) {
  try {
    return automation::FromUtf8(s);
  } catch (const automation::Error&) {
    automation::Error::Raise(automation::kErrInvalidArgument, u"kvornxml",
                             u"a PATH argument is not valid UTF-8");
  }
}

// A file's name for the reasons a load gives, which are text: bytes of a name that is not
// UTF-8 show as U+FFFD.
std::u16string nameText(const std::string& name) {
  try {
    return automation::FromUtf8(name);
  } catch (const automation::Error&) {
    std::u16string text;
    // Once the conversion has failed, each byte from 0x80 up becomes its own U+FFFD, including
    // bytes of sequences that were valid. The name 61 C3 A9 FF (hex) shows as "a" and three
    // replacement characters. The loop variable is unsigned so that such bytes do not compare as
    // negative and pass for ASCII.
    for (const unsigned char c : name)
      text += c < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD';
    return text;
  }
}

// The options of the commands that read input.
struct InputOptions {
  // Keeps the library's default unless takeInputOptions overwrites it.
  size_t streamLimit = xmldom::kStreamLimit;
};

// Takes "--stream-limit SIZE" and "--stream-limit=SIZE" out of `args`; with `leadingOnly`,
// only before the first other argument (what follows run's SCRIPT is the script's own).
// Returns what is wrong, or an empty text.
std::string takeInputOptions(Args& args, InputOptions& options, bool leadingOnly) {
  constexpr std::string_view kOption = "--stream-limit";
  // Collects what is not an input option, in its original order. `args` is replaced only at the
  // end, so on a refusal it is unchanged, though `options` may already hold the value of an
  // earlier, accepted option. When the option is repeated, the last SIZE counts.
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    std::string value;
    if (a == kOption) {
      // The next argument is the SIZE whatever it looks like; stepping `i` over it keeps it from
      // being taken as a FILE as well.
      if (i + 1 == args.size())
        return "--stream-limit needs a SIZE (bytes, or with K, M or G)";
      value = args[++i];
    } else if (a.starts_with(kOption) && a.size() > kOption.size() && a[kOption.size()] == '=') {
      // kOption is 14 characters long, so in "--stream-limit=64K" the '=' is at index 14 and the
      // value "64K" starts at 15. A word such as "--stream-limits" fails the '=' test and stays an
      // ordinary argument.
      value = a.substr(kOption.size() + 1);
    } else {
      rest.push_back(args[i]);
      if (leadingOnly) {
        // args[i] is already in `rest`, hence the + 1. With "--stream-limit 1M s --stream-limit 5"
        // the limit becomes 1M, and the script `s` receives "--stream-limit" and "5" as its own
        // arguments.
        rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      continue;
    }
    if (!ParseSize(value, options.streamLimit))
      return "--stream-limit '" + value + "' is not a SIZE (bytes, or with K, M or G; above 0)";
  }
  args = std::move(rest);
  return {};
}

// The message of FILE, loaded as the library's Load loads a file, from one open of it: the
// load tells the tool whether the file could be read and, if not, why it did not parse (the
// library itself loads neither case as an error).
struct LoadedMessage {
  // Set only when loadMessage returns kExitOk; after any other status it must not be used.
  Ref<_KvornXml> message;
  std::string shown; // how messages name the file
};

// On failure the diagnostic has already been written, so the caller just returns the status.
// Callers test the result as a condition, which requires kExitOk to be zero and the failure
// statuses to be nonzero.
int loadMessage(const std::string& command, const std::string& name, const InputOptions& options,
                LoadedMessage& m, const Streams& io) {
  std::string reason;
  InputFile file;
  // Set before the open, because the message for a failed open already uses it.
  m.shown = name == "-" ? "<stdin>" : name;
  if (!file.Open(name, reason)) {
    *io.err << "kvornxml " << command << ": cannot read '" << m.shown << "': " << reason << "\n";
    return kExitUnreadable;
  }
  auto doc = xmldom::Document::create();
  // The load reads from the descriptor of `file`, which therefore has to stay in scope until the
  // load is over. A false result covers both a read that failed and text that did not parse; the
  // error code tells them apart and decides the exit status.
  if (!doc->loadFrom(file.Descriptor(), nameText(m.shown), options.streamLimit)) {
    const xmldom::ParseError& pe = doc->parseError();
    if (pe.errorCode == xmldom::kErrDomFileIo) {
      // The reason names the file and says why it could not be read.
      *io.err << "kvornxml " << command << ": " << DiagnosticLine(pe.reason) << "\n";
      return kExitUnreadable;
    }
    // The position leads the line already; the parser's reason may end with it too.
    std::u16string why = pe.reason;
    const std::u16string at = u" at line " + automation::FromUtf8(std::to_string(pe.line)) +
                              u", column " + automation::FromUtf8(std::to_string(pe.linepos));
    if (why.size() > at.size() && why.ends_with(at))
      why.resize(why.size() - at.size());
    *io.err << "kvornxml " << command << ": " << m.shown << ":" << pe.line << ":" << pe.linepos
            << ": not well-formed XML: " << DiagnosticLine(why) << "\n";
    return kExitMalformed;
  }
  // Hands the document over to the message object; `doc` is not to be used after the move.
  m.message = util_KvornXML::KvornXml::FromLoadedFile(std::move(doc));
  return kExitOk;
}

// Writes the UTF-8 bytes by count, so a zero character does not cut the text short and no stream
// formatting applies.
void writeText(std::ostream& out, const std::u16string& s) {
  std::string bytes = automation::ToUtf8(s);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// Checks everything on the command line before it reads the script, so a bad option or argument is
// refused with nothing run.
int RunCommand(const Args& all, const Streams& io) {
  if (wantsHelp(all)) {
    writeInputHelp(*io.out, kRunHelp);
    return kExitOk;
  }
  InputOptions options;
  Args a = all;
  // Options are taken only ahead of SCRIPT, which is why the last argument is true here and false
  // in the other commands.
  if (std::string wrong = takeInputOptions(a, options, true); !wrong.empty())
    return usage(io, "run", wrong);
  if (a.empty())
    return usage(io, "run", "the SCRIPT to run is missing");
  const std::string& script = a[0];
  ScriptRun run;
  run.name = script == "-" ? "<stdin>" : script;
  run.out = io.out;
  run.err = io.err;
  // a[0] is the script, so a[1] is the script's Arg(0). The message uses i - 1 to give the number
  // the script would use.
  for (size_t i = 1; i < a.size(); ++i) {
    try {
      run.args.push_back(automation::FromUtf8(a[i]));
    } catch (const automation::Error&) {
      return usage(io, "run", "script argument " + std::to_string(i - 1) + " is not valid UTF-8");
    }
  }
  std::string source, reason;
  if (!ReadAll(script, options.streamLimit, source, reason)) {
    *io.err << "kvornxml run: cannot read script '" << run.name << "': " << reason << "\n";
    return kScriptUnreadable;
  }
  // RunScript's status becomes the exit status unchanged.
  return RunScript(source, run);
}

int PrettyCommand(const Args& all, const Streams& io) {
  if (wantsHelp(all)) {
    writeInputHelp(*io.out, kPrettyHelp);
    return kExitOk;
  }
  InputOptions options;
  Args a = all;
  if (std::string wrong = takeInputOptions(a, options, false); !wrong.empty())
    return usage(io, "pretty", wrong);
  if (a.size() != 1)
    return usage(io, "pretty", a.empty() ? "the FILE is missing" : "only one FILE is taken");
  LoadedMessage m;
  // A nonzero status means that loadMessage has reported the failure already.
  if (int rc = loadMessage("pretty", a[0], options, m, io))
    return rc;
  try {
    // The whole text is made before the first byte is written, so an error leaves no partial
    // output and the handler needs no flush.
    writeText(*io.out, m.message->PrettyXML() + u"\r\n");
  } catch (const automation::Error& e) {
    reportError(io, "pretty", e);
    return kExitFailed;
  }
  return kExitOk;
}

int GetCommand(const Args& all, const Streams& io) {
  if (wantsHelp(all)) {
    writeInputHelp(*io.out, kGetHelp);
    return kExitOk;
  }
  InputOptions options;
  Args a = all;
  if (std::string wrong = takeInputOptions(a, options, false); !wrong.empty())
    return usage(io, "get", wrong);
  if (a.size() < 2)
    return usage(io, "get", a.empty() ? "the FILE and a PATH are missing" : "a PATH is missing");
  LoadedMessage m;
  if (int rc = loadMessage("get", a[0], options, m, io))
    return rc;
  try {
    // Each value is written before the next path is tried. If the second of three paths is
    // refused, the first line has been written and the third path is not tried.
    for (size_t i = 1; i < a.size(); ++i)
      writeText(*io.out, m.message->Query(argText(a[i])) + u"\n");
  } catch (const automation::Error& e) {
    io.out->flush();
    reportError(io, "get", e);
    return kExitFailed;
  }
  return kExitOk;
}

int CountCommand(const Args& all, const Streams& io) {
  if (wantsHelp(all)) {
    writeInputHelp(*io.out, kCountHelp);
    return kExitOk;
  }
  InputOptions options;
  Args a = all;
  if (std::string wrong = takeInputOptions(a, options, false); !wrong.empty())
    return usage(io, "count", wrong);
  if (a.size() != 2)
    return usage(io, "count", a.size() < 2 ? "FILE and PATH are needed" : "only one PATH is taken");
  LoadedMessage m;
  if (int rc = loadMessage("count", a[0], options, m, io))
    return rc;
  try {
    // The argument is converted and the count obtained before anything is written, so a refused
    // path prints no number.
    writeText(*io.out, m.message->GetMRSCount(argText(a[1])).ToString() + u"\n");
  } catch (const automation::Error& e) {
    reportError(io, "count", e);
    return kExitFailed;
  }
  return kExitOk;
}

// Takes its options in two passes, first the stream limit and then the format, so both may stand
// before, between or after FILE and PATH.
int RecordsCommand(const Args& all, const Streams& io) {
  if (wantsHelp(all)) {
    writeInputHelp(*io.out, kRecordsHelp);
    return kExitOk;
  }
  InputOptions options;
  Args given = all;
  if (std::string wrong = takeInputOptions(given, options, false); !wrong.empty())
    return usage(io, "records", wrong);
  RecordFormat format = RecordFormat::Table;
  Args a;
  for (size_t i = 0; i < given.size(); ++i) {
    std::string f;
    // The first branch takes the word after "--format". The later bare "--format" branch is thus
    // reached only when it is the last argument and has no value. "--format=" is 9 characters
    // long, so "--format=csv" gives "csv"; the rfind limited to position 0 is a prefix test.
    if (given[i] == "--format" && i + 1 < given.size())
      f = given[++i];
    else if (given[i].rfind("--format=", 0) == 0)
      f = given[i].substr(9);
    else if (given[i] == "--format")
      return usage(io, "records", "--format needs a value: table, csv or json");
    else {
      // Any other word counts as FILE or PATH, even one that starts with dashes. The continue
      // skips the format check below, where `f` would still be empty.
      a.push_back(given[i]);
      continue;
    }
    if (f == "table")
      format = RecordFormat::Table;
    else if (f == "csv")
      format = RecordFormat::Csv;
    else if (f == "json")
      format = RecordFormat::Json;
    else
      return usage(io, "records", "unknown format '" + f + "' (table, csv or json)");
  }
  if (a.empty() || a.size() > 2)
    return usage(io, "records", a.empty() ? "the FILE is missing" : "too many arguments");
  LoadedMessage m;
  if (int rc = loadMessage("records", a[0], options, m, io))
    return rc;
  try {
    // The rows are read from the message's own document (or the extracted record set's), not
    // from a copy of it, and written as they are made.
    Ref<_KvornXml> set = m.message;
    // Without a PATH the message itself is the record set; with one, `set` is replaced by the
    // extracted set.
    if (a.size() == 2) {
      std::u16string path = argText(a[1]);
      set = m.message->ExtractMRS(path);
    }
    // `doc` may be null, and a document may have no root element; both give a null `root` and end
    // in the same message. The references are held here until WriteRecords has finished with the
    // tree.
    xmldom::Ref<xmldom::Document> doc = util_KvornXML::KvornXml::DocumentOf(*set);
    xmldom::Ref<xmldom::Element> root = doc ? doc->documentElement() : nullptr;
    if (!root) {
      *io.err << "kvornxml records: the record set of " << m.shown
              << (a.size() == 2 ? " at " + a[1] : std::string()) << " has no element\n";
      return kExitFailed;
    }
    WriteRecords(*root, format, *io.out);
  } catch (const automation::Error& e) {
    // Rows may have been written before the error came up, so they are pushed out ahead of the
    // error line.
    io.out->flush();
    reportError(io, "records", e);
    return kExitFailed;
  }
  return kExitOk;
}

int TypelibCommand(const Args& a, const Streams& io) {
  if (wantsHelp(a)) {
    *io.out << kTypelibHelp;
    return kExitOk;
  }
  if (!a.empty())
    return usage(io, "typelib", "no arguments are taken");
  *io.out << TypeLibraryText(util_KvornXML::KvornXmlTypeLibrary());
  return kExitOk;
}

int RegisterCommand(const Args& a, const Streams& io, bool unregister) {
  // Names the command the user typed, so that usage and error messages point to the right one.
  const char* command = unregister ? "unregister" : "register";
  if (wantsHelp(a)) {
    *io.out << kRegisterHelp;
    return kExitOk;
  }
  if (a.size() != 1)
    return usage(io, command, a.empty() ? "the LIBRARY is missing" : "only one LIBRARY is taken");
  std::string diagnostic;
  automation::HRESULT hr = automation::CallServerRegistration(a[0], unregister, &diagnostic);
  if (automation::Failed(hr)) {
    // The diagnostic names the library, the entry point, the status and the server's reason.
    *io.err << "kvornxml " << command << ": ";
    // When the registration call leaves no text, the library as typed and the status number stand
    // in for it.
    if (diagnostic.empty())
      *io.err << a[0] << ": failed with status " << ErrorNumberText(hr) << "\n";
    else
      *io.err << diagnostic << "\n";
    return kExitFailed;
  }
  *io.out << (unregister ? "unregistered " : "registered ") << a[0]
          << (unregister ? " from " : " in ") << automation::RegistryFile::DefaultPath().string()
          << "\n";
  return kExitOk;
}

int Main(const Args& args, const Streams& io) {
  // This check comes first because args[0] and the iterator args.begin() + 1 below need at least
  // one argument.
  if (args.empty()) {
    *io.err << kToolHelp;
    return kExitUsage;
  }
  const std::string& c = args[0];
  Args rest(args.begin() + 1, args.end());
  if (c == "--help" || c == "-h" || c == "help") {
    // "help get" is run again as "get --help", so the command prints its own text, and "help" with
    // an unknown word ends in the unknown command message. "help help" comes down to "--help"
    // after two turns and prints the general help.
    if (c == "help" && !rest.empty())
      return Main({rest[0], "--help"}, io);
    *io.out << kToolHelp;
    return kExitOk;
  }
  if (c == "--version") {
    *io.out << "kvornxml " KVORN_VERSION "\n";
    return kExitOk;
  }
  // The commands handle automation errors around their main work; this block takes those from
  // outside it, such as one raised while loading, as well as running out of memory in any command.
  try {
    if (c == "run")
      return RunCommand(rest, io);
    if (c == "pretty")
      return PrettyCommand(rest, io);
    if (c == "get")
      return GetCommand(rest, io);
    if (c == "count")
      return CountCommand(rest, io);
    if (c == "records")
      return RecordsCommand(rest, io);
    if (c == "typelib")
      return TypelibCommand(rest, io);
    if (c == "register")
      return RegisterCommand(rest, io, false);
    if (c == "unregister")
      return RegisterCommand(rest, io, true);
  } catch (const automation::Error& e) {
    io.out->flush();
    reportError(io, c, e);
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    // Whatever ran out of memory: the lines written before stay, the rest is refused.
    io.out->flush();
    *io.err << "kvornxml " << c << ": out of memory\n";
    return kExitFailed;
  } catch (const std::length_error&) {
    // std::length_error is not a std::bad_alloc, so it needs its own handler: the standard strings
    // throw it when asked to grow beyond their maximum size.
    io.out->flush();
    *io.err << "kvornxml " << c << ": out of memory (a text longer than a string can hold)\n";
    return kExitFailed;
  }
  *io.err << "kvornxml: unknown command '" << c << "'\nTry 'kvornxml --help'.\n";
  // Reached only when no name matched, since each branch above returns.
  return kExitUsage;
}

} // namespace kvornxml
