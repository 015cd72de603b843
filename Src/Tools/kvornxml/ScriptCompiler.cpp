/*
 * Translates script source into a Program for a stack machine in a single pass, without building a
 * tree. Tokens are read left to right by recursive descent; each expression method emits its
 * operands first and then the operator, and statements add stores, calls and jumps. Forward jumps
 * are emitted blank and filled in once their target is known, with open If, Do and For blocks kept
 * on a stack until their closing word. Every instruction also receives a `resume` index, the place
 * to go on after it fails. The first syntax error throws and ends the compilation.
 */
#include "ScriptCompiler.h"

#include "automation/Text.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace kvornxml {
namespace {

using automation::Variant;

// Each entry holds the name in lower case, the id, and the least and greatest number of arguments.
// FindBuiltin compares exactly against lower-case words, so a capital letter here would make the
// entry unreachable. CallBuiltin reads its arguments on the strength of these limits.
constexpr BuiltinInfo kBuiltins[] = {
    {"len", Builtin::Len, 1, 1},
    {"left", Builtin::Left, 2, 2},
    {"right", Builtin::Right, 2, 2},
    {"mid", Builtin::Mid, 2, 3},
    {"instr", Builtin::InStr, 2, 3},
    {"replace", Builtin::Replace, 3, 5},
    {"ucase", Builtin::UCase, 1, 1},
    {"lcase", Builtin::LCase, 1, 1},
    {"trim", Builtin::Trim, 1, 1},
    {"cstr", Builtin::CStr, 1, 1},
    {"cint", Builtin::CInt, 1, 1},
    {"clng", Builtin::CLng, 1, 1},
    {"cdbl", Builtin::CDbl, 1, 1},
    {"cdate", Builtin::CDate, 1, 1},
    {"cbool", Builtin::CBool, 1, 1},
    {"hex", Builtin::Hex, 1, 1},
    {"chrw", Builtin::ChrW, 1, 1},
    {"ascw", Builtin::AscW, 1, 1},
    {"isobject", Builtin::IsObject, 1, 1},
    {"isempty", Builtin::IsEmpty, 1, 1},
    {"isnull", Builtin::IsNull, 1, 1},
    {"typename", Builtin::TypeName, 1, 1},
    {"arg", Builtin::Arg, 1, 1},
    {"argcount", Builtin::ArgCount, 0, 0},
    {"createobject", Builtin::CreateObject, 1, 1},
};

// Words the language keeps for itself: they cannot name variables.
constexpr std::array<std::string_view, 41> kReserved = {
    "and",  "or",     "not",        "mod",         "is",    "dim",     "set",   "if",     "then",
    "else", "elseif", "end",        "do",          "loop",  "while",   "until", "for",    "to",
    "step", "next",   "exit",       "on",          "error", "resume",  "goto",  "call",   "print",
    "rem",  "true",   "false",      "empty",       "null",  "nothing", "err",   "vbcrlf", "vbcr",
    "vblf", "vbtab",  "eltag_name", "eltag_value", "wend"};

// Expects the word in lower case. The declared size of kReserved has to follow its list: too small
// does not compile, and too large leaves empty entries at the end. Member names after a dot are
// not checked against it, so a script may call a member named like a keyword.
bool isReserved(std::string_view lower) {
  return std::find(kReserved.begin(), kReserved.end(), lower) != kReserved.end();
}

// Serves error messages only, so that a missing keyword is quoted as 'Then' and not 'then'.
std::string capitalised(const std::string& lower) {
  std::string s = lower;
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Good for one run, since run() moves the finished program out. The token list does not change
// after construction, so the `const Token&` references held by the methods stay valid while p_
// moves on.
class Compiler {
public:
  explicit Compiler(std::string_view source) : toks_(Tokenize(source)) {}

  Program run() {
    while (cur().kind != Tok::End) {
      // Empty lines and stray colons are empty statements.
      if (cur().kind == Tok::Newline || cur().kind == Tok::Colon) {
        ++p_;
        continue;
      }
      statement();
      // Set by Else and ElseIf, after which a statement may start at once on the same line; the
      // check for a statement end is skipped this one time.
      if (statementFollows_) {
        statementFollows_ = false;
        continue;
      }
      if (!atStatementEnd())
        fail(cur(), "expected the end of the statement, found " + Describe(cur()));
    }
    // Only the innermost open block is reported. The two arrays are indexed by Block::Kind and
    // must keep the order of that enum.
    if (!blocks_.empty()) {
      const Block& b = blocks_.back();
      static const char* const opener[] = {"If", "Do", "For"};
      static const char* const closer[] = {"End If", "Loop", "Next"};
      throw SyntaxError(b.line, b.column,
                        std::string("'") + opener[b.kind] + "' is never closed: '" +
                            closer[b.kind] + "' is missing");
    }
    // What no statement or block has claimed, such as the Jump before an Else, goes on at the next
    // instruction. This must come last, because patchResume fills only entries that are still
    // negative.
    for (size_t i = 0; i < prog_.code.size(); ++i)
      if (prog_.code[i].resume < 0)
        prog_.code[i].resume = static_cast<int32_t>(i + 1);
    return std::move(prog_);
  }

private:
  // One open block, pushed by its opening statement and popped by its closing one. It collects the
  // indexes of instructions whose targets depend on where the block ends. One-line Ifs are not
  // kept here, as they are finished within a single call.
  struct Block {
    enum Kind { If, Do, For };
    Block(Kind k, int32_t l, int32_t c) : kind(k), line(l), column(c) {}
    Kind kind;
    int32_t line, column;
    // If
    int32_t falseJump = -1;
    // Once set, another Else or ElseIf is refused.
    bool sawElse = false;
    // Jumps at the end of each finished branch, all aimed past End If.
    std::vector<int32_t> endJumps;
    // Do and For
    int32_t top = 0;
    // Set when the condition stands at Do, so that a second one at Loop can be refused.
    bool testsAtTop = false;
    // Jumps that leave the loop: those of Exit, and for Do also the failed test at the top.
    std::vector<int32_t> exits;
    // For
    int32_t counter = 0, hidden = 0, initInstr = 0;
    // The counter's name in lower case, compared with the name after Next.
    std::string variable;
    // Conditions whose failure skips the whole block.
    std::vector<std::pair<int32_t, int32_t>> resumeRanges;
  };

  // Limits recursion, so that a deeply nested script gives a syntax error instead of exhausting
  // the native stack. Expressions, chains of Not or signs, and one-line Ifs each take a level;
  // block Ifs and loops do not, since they live in blocks_. If the constructor throws, the
  // destructor does not run, but that error ends the compilation anyway.
  class DepthGuard {
  public:
    explicit DepthGuard(Compiler& c) : c_(c) {
      if (++c_.depth_ > kMaxNesting)
        c_.fail(c_.cur(), "the statement is nested too deeply (more than " +
                              std::to_string(kMaxNesting) + " levels)");
    }
    ~DepthGuard() { --c_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    Compiler& c_;
  };

  // --- tokens ---
  const Token& cur() const { return toks_[p_]; }
  // Stops at the last token, so looking beyond the end is harmless.
  const Token& ahead(size_t n = 1) const { return toks_[std::min(p_ + n, toks_.size() - 1)]; }
  static bool isWord(const Token& t, std::string_view w) {
    return t.kind == Tok::Identifier && t.lower == w;
  }
  bool atLineEnd() const { return cur().kind == Tok::Newline || cur().kind == Tok::End; }
  bool atStatementEnd() const {
    // Inside a one-line If, Else closes the statement before it; elsewhere it does not count as an
    // end.
    return atLineEnd() || cur().kind == Tok::Colon || (inlineIf_ > 0 && isWord(cur(), "else"));
  }
  static bool endsArgument(const Token& t) {
    return t.kind == Tok::Comma || t.kind == Tok::RParen || t.kind == Tok::Newline ||
           t.kind == Tok::Colon || t.kind == Tok::End || isWord(t, "else");
  }
  [[noreturn]] void fail(const Token& t, const std::string& what) const {
    throw SyntaxError(t.line, t.column, what);
  }
  void expectWord(std::string_view w, const std::string& context) {
    if (!isWord(cur(), w))
      fail(cur(), "expected '" + capitalised(std::string(w)) + "' " + context + ", found " +
                      Describe(cur()));
    ++p_;
  }
  void expect(Tok kind, const char* what, const std::string& context) {
    if (cur().kind != kind)
      fail(cur(), std::string("expected ") + what + " " + context + ", found " + Describe(cur()));
    ++p_;
  }

  // --- emitting ---
  int32_t here() const { return static_cast<int32_t>(prog_.code.size()); }
  // Returns the index of the new instruction, which callers keep to fill in a jump target later.
  // `resume` is left at its default for patchResume.
  int32_t emit(Op op, int32_t line, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
    Instr in;
    in.op = op;
    in.a = a;
    in.b = b;
    in.c = c;
    in.line = line;
    prog_.code.push_back(in);
    return here() - 1;
  }
  int32_t constant(Variant v) {
    prog_.constants.push_back(std::move(v));
    return static_cast<int32_t>(prog_.constants.size() - 1);
  }
  // Every use adds an entry, so the same name may appear more than once in the list.
  int32_t member(const Token& t) {
    prog_.members.push_back(automation::FromUtf8(t.text));
    return static_cast<int32_t>(prog_.members.size() - 1);
  }
  // Each call or property assignment gets a number of its own; the final value is how many caches
  // the program needs.
  int32_t cache() { return prog_.lookupCaches++; }
  void finishResume(int32_t from) { patchResume(from, here(), here()); }
  // Sets `resume` for instructions from `from` up to but not including `to`, leaving those already
  // set. That is what lets an inner statement keep its own target when the statement around it is
  // finished afterwards.
  void patchResume(int32_t from, int32_t to, int32_t target) {
    for (int32_t i = from; i < to; ++i)
      if (prog_.code[i].resume < 0)
        prog_.code[i].resume = target;
  }
  // Gives the variable's slot, creating it on first use, so Dim is not required. Reserved words
  // and built-in names are refused here, which covers every place that names a variable.
  int32_t slotOf(const Token& t) {
    if (t.kind != Tok::Identifier)
      fail(t, "expected a variable name, found " + Describe(t));
    if (isReserved(t.lower))
      fail(t, "'" + t.text + "' is a reserved word and cannot name a variable");
    if (FindBuiltin(t.lower))
      fail(t, "'" + t.text + "' is a built-in function and cannot name a variable");
    // The key is in lower case, so "Total" and "total" share a slot; the list keeps the spelling
    // seen first. The size passed in is the next free slot and is ignored when the name exists.
    auto [it, added] = vars_.try_emplace(t.lower, static_cast<int32_t>(prog_.variables.size()));
    if (added)
      prog_.variables.push_back(t.text);
    return it->second;
  }
  // Slots with an empty name and no entry in vars_, so script code cannot reach them. Returns the
  // first of `n` consecutive slots.
  int32_t hiddenSlots(int n) {
    int32_t first = static_cast<int32_t>(prog_.variables.size());
    for (int i = 0; i < n; ++i)
      prog_.variables.emplace_back();
    return first;
  }

  // --- statements ---
  void statement() {
    const Token& t = cur();
    if (t.kind != Tok::Identifier)
      fail(t, "expected a statement, found " + Describe(t));
    // Start of this statement's code. Simple statements reach finishResume at the end: "x = 1 + a"
    // as instructions 0 to 3 gets resume 4 on all four, so a failure in the middle skips the rest
    // of the statement. The block words return before that, because their conditions must wait
    // until the end of the block is known.
    const int32_t s0 = here();
    const std::string& w = t.lower;
    // These words open or close blocks that span lines, which a one-line If cannot hold. Else is
    // not listed because inlineStatements stops in front of it.
    if (inlineIf_ > 0 &&
        (w == "elseif" || w == "end" || w == "do" || w == "loop" || w == "for" || w == "next"))
      fail(t, "'" + t.text + "' cannot stand inside a one-line If");
    if (w == "if")
      return ifStatement();
    if (w == "elseif")
      return elseIfClause();
    if (w == "else")
      return elseClause();
    if (w == "end") {
      ++p_;
      if (!isWord(cur(), "if"))
        fail(cur(), "expected 'If' after 'End', found " + Describe(cur()));
      return endIf(t);
    }
    if (w == "do")
      return doStatement();
    if (w == "loop")
      return loopStatement();
    if (w == "for")
      return forStatement();
    if (w == "next")
      return nextStatement();

    if (w == "dim") {
      // Dim emits no code; it only reserves the slots. Naming a variable again is not an error.
      ++p_;
      for (;;) {
        slotOf(cur());
        ++p_;
        if (cur().kind != Tok::Comma)
          break;
        ++p_;
      }
    } else if (w == "set") {
      ++p_;
      int32_t slot = slotOf(cur());
      ++p_;
      expect(Tok::Eq, "'='", "after the variable of Set");
      expr();
      emit(Op::SetStore, t.line, slot);
    } else if (w == "print") {
      ++p_;
      int32_t n = 0;
      if (!atStatementEnd()) {
        for (;;) {
          expr();
          ++n;
          if (cur().kind != Tok::Comma)
            break;
          ++p_;
        }
      }
      emit(Op::Print, t.line, n);
    } else if (w == "exit") {
      ++p_;
      exitStatement(t);
    } else if (w == "on") {
      ++p_;
      expectWord("error", "after 'On'");
      if (isWord(cur(), "resume")) {
        ++p_;
        expectWord("next", "after 'On Error Resume'");
        emit(Op::OnErrorResumeNext, t.line);
      } else if (isWord(cur(), "goto")) {
        ++p_;
        // Compares the token's text, so only a plain 0 is accepted.
        if (cur().kind != Tok::Number || cur().text != "0")
          fail(cur(), "expected '0' after 'On Error GoTo' (labels are not supported), found " +
                          Describe(cur()));
        ++p_;
        emit(Op::OnErrorGoto0, t.line);
      } else {
        fail(cur(),
             "expected 'Resume Next' or 'GoTo 0' after 'On Error', found " + Describe(cur()));
      }
    } else if (w == "call") {
      ++p_;
      if (isWord(cur(), "err")) { // Call Err.Raise(...), Call Err.Clear
        ++p_;
        errStatement(t);
      } else {
        if (cur().kind != Tok::Identifier)
          fail(cur(), "expected a call after 'Call', found " + Describe(cur()));
        // A call used as an expression leaves its result on the stack; the Pop takes it off again.
        expr();
        emit(Op::Pop, t.line);
      }
    } else if (w == "err") {
      ++p_;
      errStatement(t);
    } else if (isReserved(w)) {
      fail(t, "expected a statement, found " + Describe(t));
    } else if (FindBuiltin(w)) {
      fail(t, "the built-in '" + t.text + "' gives a value; it cannot stand as a statement");
    } else {
      int32_t slot = slotOf(t);
      ++p_;
      if (cur().kind == Tok::Eq) {
        ++p_;
        expr();
        emit(Op::Store, t.line, slot);
      } else if (cur().kind == Tok::Dot) {
        // Pushes the object first; memberStatement then works on the value on top of the stack.
        emit(Op::PushVar, t.line, slot);
        memberStatement();
      } else {
        fail(cur(), "expected '=' or '.' after '" + t.text + "', found " + Describe(cur()));
      }
    }
    finishResume(s0);
  }

  // obj.A.B(x).C arg, arg  |  obj.C(args)  |  obj.P = value  |  obj.P(args) = value
  void memberStatement() {
    // Each pass handles one name. A dot after it means the call's result is the object for the
    // next name, while anything else decides the form of the final call or assignment.
    for (;;) {
      expect(Tok::Dot, "'.'", "in the member call");
      const Token& name = cur();
      if (name.kind != Tok::Identifier)
        fail(name, "expected a member name after '.', found " + Describe(name));
      ++p_;
      int32_t m = member(name);
      if (cur().kind == Tok::Dot) {
        emit(Op::Call, name.line, m, 0, cache());
        continue;
      }
      // The space decides: "obj.C(x)" has an argument list and passes x by reference, whereas
      // "obj.C (x)" has one parenthesised expression and passes its value.
      if (cur().kind == Tok::LParen && !cur().spaceBefore) {
        int32_t n = parenArguments(name);
        if (cur().kind == Tok::Dot) {
          emit(Op::Call, name.line, m, n, cache());
          continue;
        }
        if (cur().kind == Tok::Eq) {
          ++p_;
          // The new value is pushed after the arguments, so PropPut finds it on top. It leaves no
          // result, hence no Pop here.
          expr();
          emit(Op::PropPut, name.line, m, n, cache());
          return;
        }
        if (!atStatementEnd())
          fail(cur(), "expected the end of the statement after the arguments of '" + name.text +
                          "', found " + Describe(cur()));
        emit(Op::Call, name.line, m, n, cache());
        emit(Op::Pop, name.line);
        return;
      }
      if (cur().kind == Tok::Eq) {
        ++p_;
        expr();
        emit(Op::PropPut, name.line, m, 0, cache());
        return;
      }
      int32_t n = atStatementEnd() ? 0 : bareArguments();
      emit(Op::Call, name.line, m, n, cache());
      emit(Op::Pop, name.line);
      return;
    }
  }

  void errStatement(const Token& t) {
    expect(Tok::Dot, "'.'", "after 'Err' (Err.Clear or Err.Raise)");
    const Token& name = cur();
    ++p_;
    if (isWord(name, "clear")) {
      // The empty parentheses are optional.
      if (cur().kind == Tok::LParen && ahead().kind == Tok::RParen)
        p_ += 2;
      emit(Op::ErrClear, t.line);
      return;
    }
    if (!isWord(name, "raise"))
      fail(name, "expected 'Clear' or 'Raise' after 'Err.', found " + Describe(name));
    int32_t n = 0;
    // Without a space the parentheses enclose the argument list; with one, they belong to the
    // first expression.
    if (cur().kind == Tok::LParen && !cur().spaceBefore) {
      ++p_;
      n = raiseArguments(Tok::RParen);
      expect(Tok::RParen, "')'", "after the arguments of Err.Raise");
    } else {
      n = raiseArguments(Tok::End);
    }
    if (n < 1 || n > 3)
      fail(name, "Err.Raise takes 1 to 3 arguments (number, source, description), not " +
                     std::to_string(n));
    emit(Op::ErrRaise, t.line, n);
  }

  void exitStatement(const Token& t) {
    bool isDo = isWord(cur(), "do");
    if (!isDo && !isWord(cur(), "for"))
      fail(cur(), "expected 'Do' or 'For' after 'Exit', found " + Describe(cur()));
    ++p_;
    // Searches outwards for the nearest loop of the kind named, so Exit Do within a For inside a
    // Do leaves both. The target is filled in when that loop closes.
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
      if ((isDo && it->kind == Block::Do) || (!isDo && it->kind == Block::For)) {
        it->exits.push_back(emit(Op::Jump, t.line));
        return;
      }
    }
    fail(t, isDo ? "'Exit Do' outside a Do loop" : "'Exit For' outside a For loop");
  }

  void ifStatement() {
    const Token& t = cur();
    ++p_;
    const int32_t c0 = here();
    expr();
    expectWord("then", "after the If condition");
    int32_t falseJump = emit(Op::JumpIfFalse, t.line);
    // Anything after Then on the same line makes it a one-line If, finished here without a Block.
    // "If a Then b = 1 Else b = 2" gives instructions 0 to 6: the JumpIfFalse at 1 goes to 5 and
    // the Jump at 4 goes to 7.
    if (!atLineEnd()) {
      DepthGuard guard(*this);
      ++inlineIf_;
      inlineStatements();
      // An inner If is compiled first and so takes the nearest Else; a further Else is left to the
      // outer If.
      if (isWord(cur(), "else")) {
        int32_t endJump = emit(Op::Jump, t.line);
        prog_.code[falseJump].a = here();
        ++p_;
        inlineStatements();
        prog_.code[endJump].a = here();
      } else {
        prog_.code[falseJump].a = here();
      }
      --inlineIf_;
      // The inner statements have their targets already, so this reaches the condition and the
      // jumps: a failing condition skips the whole line, both branches included.
      finishResume(c0);
      return;
    }
    if (inlineIf_ > 0)
      fail(t, "a block If cannot stand inside a one-line If");
    Block b(Block::If, t.line, t.column);
    b.falseJump = falseJump;
    // The condition's resume target is the end of the block, which is known only at End If.
    b.resumeRanges.emplace_back(c0, here());
    blocks_.push_back(std::move(b));
  }

  // Reads colon-separated statements up to Else or the end of the line, all of them belonging to
  // the same branch. At least one is required.
  void inlineStatements() {
    bool any = false;
    for (;;) {
      if (cur().kind == Tok::Colon) {
        ++p_;
        continue;
      }
      if (atLineEnd() || isWord(cur(), "else"))
        break;
      statement();
      any = true;
      if (!atStatementEnd())
        fail(cur(), "expected the end of the statement, found " + Describe(cur()));
    }
    if (!any)
      fail(cur(), "expected a statement, found " + Describe(cur()));
  }

  // Returns the innermost block after checking that it is an If. The reference points into blocks_
  // and lasts only until a block is pushed or popped.
  Block& openIf(const Token& t, const char* what) {
    if (blocks_.empty() || blocks_.back().kind != Block::If)
      fail(t, std::string("'") + what + "' without 'If'" + openBlockHint());
    if (blocks_.back().sawElse && std::string_view(what) != "End If")
      fail(t, std::string("'") + what + "' after 'Else' in the If at line " +
                  std::to_string(blocks_.back().line));
    return blocks_.back();
  }
  // Names the block that has to be closed first, for messages about closing words that do not
  // match. Its array follows the order of Block::Kind.
  std::string openBlockHint() const {
    if (blocks_.empty())
      return "";
    static const char* const closer[] = {"End If", "Loop", "Next"};
    return " (the innermost open block is closed by '" + std::string(closer[blocks_.back().kind]) +
           "', opened at line " + std::to_string(blocks_.back().line) + ")";
  }

  void elseIfClause() {
    const Token& t = cur();
    Block& b = openIf(t, "ElseIf");
    // The Jump ends the previous branch and must be emitted before the false target is set;
    // otherwise a failed condition would land on it and skip this clause.
    b.endJumps.push_back(emit(Op::Jump, t.line));
    prog_.code[b.falseJump].a = here();
    ++p_;
    const int32_t c0 = here();
    expr();
    expectWord("then", "after the ElseIf condition");
    b.falseJump = emit(Op::JumpIfFalse, t.line);
    // A failing ElseIf condition also goes on after End If, not at the next clause.
    b.resumeRanges.emplace_back(c0, here());
    statementFollows_ = true; // "ElseIf c Then stmt" on the same line
  }

  void elseClause() {
    const Token& t = cur();
    Block& b = openIf(t, "Else");
    b.endJumps.push_back(emit(Op::Jump, t.line));
    prog_.code[b.falseJump].a = here();
    // Else has no condition, so -1 tells endIf that no false jump is left to fill in.
    b.falseJump = -1;
    b.sawElse = true;
    ++p_;
    statementFollows_ = true; // "Else stmt" on the same line
  }

  void endIf(const Token& t) {
    Block& b = openIf(t, "End If");
    ++p_; // "If"
    int32_t end = here();
    // Without an Else, a failed last condition goes straight to the end.
    if (b.falseJump >= 0)
      prog_.code[b.falseJump].a = end;
    for (int32_t j : b.endJumps)
      prog_.code[j].a = end;
    for (auto [from, to] : b.resumeRanges)
      patchResume(from, to, end);
    blocks_.pop_back();
  }

  void doStatement() {
    const Token& t = cur();
    ++p_;
    Block b(Block::Do, t.line, t.column);
    // Lies before the condition, so the jump back from Loop tests it again on each round.
    b.top = here();
    if (isWord(cur(), "while") || isWord(cur(), "until")) {
      bool isWhile = cur().lower == "while";
      ++p_;
      const int32_t c0 = here();
      expr();
      // Until is While with the jump reversed. The jump joins the exits because its target is the
      // same as that of Exit Do.
      b.exits.push_back(emit(isWhile ? Op::JumpIfFalse : Op::JumpIfTrue, t.line));
      b.resumeRanges.emplace_back(c0, here());
      b.testsAtTop = true;
    }
    blocks_.push_back(std::move(b));
  }

  void loopStatement() {
    const Token& t = cur();
    if (blocks_.empty() || blocks_.back().kind != Block::Do)
      fail(t, "'Loop' without 'Do'" + openBlockHint());
    Block& b = blocks_.back();
    ++p_;
    if (isWord(cur(), "while") || isWord(cur(), "until")) {
      if (b.testsAtTop)
        fail(cur(), "the Do loop of line " + std::to_string(b.line) +
                        " already has its condition at 'Do'");
      bool isWhile = cur().lower == "while";
      ++p_;
      const int32_t c0 = here();
      expr();
      // At the bottom the jump goes back while the loop continues, so its sense is the opposite of
      // the test at Do.
      emit(isWhile ? Op::JumpIfTrue : Op::JumpIfFalse, t.line, b.top);
      b.resumeRanges.emplace_back(c0, here());
    } else {
      emit(Op::Jump, t.line, b.top);
    }
    // First instruction after the loop, where exits and failing conditions both lead. "Do While
    // a", "x = 1", "Loop" gives instructions 0 to 4: the Jump at 4 returns to 0, and exit is 5.
    int32_t exit = here();
    for (int32_t j : b.exits)
      prog_.code[j].a = exit;
    for (auto [from, to] : b.resumeRanges)
      patchResume(from, to, exit);
    blocks_.pop_back();
  }

  void forStatement() {
    const Token& t = cur();
    ++p_;
    const Token& var = cur();
    int32_t slot = slotOf(var);
    ++p_;
    expect(Tok::Eq, "'='", "after the For variable");
    const int32_t c0 = here();
    expr();
    expectWord("to", "after the start value of For");
    expr();
    if (isWord(cur(), "step")) {
      ++p_;
      expr();
    } else {
      // Without Step the constant 1 is pushed, so ForInit finds start, end and step on the stack
      // in either case.
      emit(Op::PushConst, t.line, constant(Variant(int16_t{1})));
    }
    Block b(Block::For, t.line, t.column);
    b.counter = slot;
    // Two slots of its own for each loop, shared by ForInit and ForStep, so nested loops do not
    // disturb each other.
    b.hidden = hiddenSlots(2);
    b.variable = var.lower;
    b.initInstr = emit(Op::ForInit, t.line, slot, b.hidden);
    // The body starts after ForInit, so start, end and step are evaluated once. For "For i = 1 To
    // 3" as the first statement, i has slot 0, the hidden slots are 1 and 2, ForInit is
    // instruction 3 and top is 4.
    b.top = here();
    b.resumeRanges.emplace_back(c0, here());
    blocks_.push_back(std::move(b));
  }

  void nextStatement() {
    const Token& t = cur();
    if (blocks_.empty() || blocks_.back().kind != Block::For)
      fail(t, "'Next' without 'For'" + openBlockHint());
    Block& b = blocks_.back();
    ++p_;
    if (cur().kind == Tok::Identifier && !atStatementEnd()) {
      // The name after Next is optional, but it must match the innermost For when given.
      if (cur().lower != b.variable)
        fail(cur(),
             "'Next " + cur().text + "' does not match the For of line " + std::to_string(b.line));
      ++p_;
    }
    int32_t step = emit(Op::ForStep, t.line, b.counter, b.hidden, b.top);
    int32_t exit = here();
    prog_.code[step].resume = exit;
    // ForInit takes its exit target in `c`, as `a` and `b` already hold the slots. It stays blank
    // until this point.
    prog_.code[b.initInstr].c = exit;
    for (int32_t j : b.exits)
      prog_.code[j].a = exit;
    // A failure in the start, end or step value skips the whole loop, since no usable counter
    // would exist.
    for (auto [from, to] : b.resumeRanges)
      patchResume(from, to, exit);
    blocks_.pop_back();
  }

  // --- arguments ---
  // One argument of a member call: a plain variable goes by reference.
  void argument() {
    const Token& t = cur();
    // Looks one token ahead: in "obj.C x, y + 1" x goes by reference, while y is followed by an
    // operator and goes through expr() as a value.
    if (t.kind == Tok::Identifier && !isReserved(t.lower) && !FindBuiltin(t.lower) &&
        endsArgument(ahead())) {
      emit(Op::PushRef, t.line, slotOf(t));
      ++p_;
      return;
    }
    expr();
  }
  // "(a, , b)" after a member name; empty positions are omitted arguments.
  int32_t parenArguments(const Token& name) {
    expect(Tok::LParen, "'('", "");
    int32_t n = 0;
    if (cur().kind == Tok::RParen) {
      ++p_;
      return 0;
    }
    for (;;) {
      // A comma or the closing parenthesis where a value could start marks an omitted argument, so
      // "(a,)" counts as two arguments and "(,)" also as two. Only "()" gives none.
      if (cur().kind == Tok::Comma || cur().kind == Tok::RParen)
        emit(Op::PushMissing, cur().line);
      else
        argument();
      ++n;
      if (cur().kind == Tok::Comma) {
        ++p_;
        continue;
      }
      break;
    }
    expect(Tok::RParen, "')'", "after the arguments of '" + name.text + "'");
    return n;
  }
  // Arguments of a call statement without parentheses, up to the end of the statement.
  int32_t bareArguments() {
    int32_t n = 0;
    for (;;) {
      // A comma at the end of the statement adds an omitted argument here too.
      if (cur().kind == Tok::Comma || atStatementEnd())
        emit(Op::PushMissing, cur().line);
      else
        argument();
      ++n;
      if (cur().kind == Tok::Comma) {
        ++p_;
        continue;
      }
      return n;
    }
  }
  // Arguments of Err.Raise: the number, then source and description, either of which may be
  // left out ("Err.Raise 5, , "what"").
  int32_t raiseArguments(Tok closer) {
    // The form without parentheses passes Tok::End, which stands for any end of a statement,
    // including a colon or the Else of a one-line If.
    auto atEnd = [&] { return cur().kind == closer || (closer == Tok::End && atStatementEnd()); };
    if (atEnd() || cur().kind == Tok::Comma)
      fail(cur(), "the error number of Err.Raise is missing");
    expr();
    int32_t n = 1;
    while (cur().kind == Tok::Comma) {
      ++p_;
      if (cur().kind == Tok::Comma || atEnd())
        emit(Op::PushMissing, cur().line);
      else
        expr();
      ++n;
    }
    return n;
  }
  // Arguments of built-ins: values, none may be left out.
  int32_t valueArguments(Tok closer, const std::string& who) {
    int32_t n = 0;
    if (cur().kind == closer || (closer == Tok::End && atStatementEnd()))
      return 0;
    for (;;) {
      // Unlike member calls, an empty position is an error, because CallBuiltin has no notion of
      // an omitted value.
      if (cur().kind == Tok::Comma || cur().kind == closer ||
          (closer == Tok::End && atStatementEnd()))
        fail(cur(), "argument " + std::to_string(n + 1) + " of " + who + " is missing");
      expr();
      ++n;
      if (cur().kind != Tok::Comma)
        return n;
      ++p_;
    }
  }

  // --- expressions, lowest precedence first ---
  void expr() {
    DepthGuard guard(*this);
    orExpr();
  }
  void orExpr() {
    andExpr();
    // Both sides are compiled without a jump between them, here and for And. "Not x Is Nothing And
    // x.Ready" therefore reads x.Ready even when x is Nothing.
    while (isWord(cur(), "or")) {
      int32_t line = cur().line;
      ++p_;
      andExpr();
      emit(Op::Or, line);
    }
  }
  void andExpr() {
    notExpr();
    while (isWord(cur(), "and")) {
      int32_t line = cur().line;
      ++p_;
      notExpr();
      emit(Op::And, line);
    }
  }
  void notExpr() {
    // Not binds more loosely than the comparisons: "Not a = b" negates the result of a = b.
    if (isWord(cur(), "not")) {
      int32_t line = cur().line;
      ++p_;
      DepthGuard guard(*this);
      notExpr();
      emit(Op::Not, line);
      return;
    }
    comparison();
  }
  void comparison() {
    concatenation();
    // Comparisons, including Is, share one level and group from the left.
    for (;;) {
      Op op;
      switch (cur().kind) {
      case Tok::Eq:
        op = Op::Eq;
        break;
      case Tok::Ne:
        op = Op::Ne;
        break;
      case Tok::Lt:
        op = Op::Lt;
        break;
      case Tok::Le:
        op = Op::Le;
        break;
      case Tok::Gt:
        op = Op::Gt;
        break;
      case Tok::Ge:
        op = Op::Ge;
        break;
      default:
        if (!isWord(cur(), "is"))
          return;
        op = Op::Is;
      }
      int32_t line = cur().line;
      ++p_;
      concatenation();
      emit(op, line);
    }
  }
  void concatenation() {
    additive();
    while (cur().kind == Tok::Amp) {
      int32_t line = cur().line;
      ++p_;
      additive();
      emit(Op::Concat, line);
    }
  }
  void additive() {
    multiplicative();
    while (cur().kind == Tok::Plus || cur().kind == Tok::Minus) {
      Op op = cur().kind == Tok::Plus ? Op::Add : Op::Sub;
      int32_t line = cur().line;
      ++p_;
      multiplicative();
      emit(op, line);
    }
  }
  void multiplicative() {
    unary();
    for (;;) {
      Op op;
      if (cur().kind == Tok::Star)
        op = Op::Mul;
      else if (cur().kind == Tok::Slash)
        op = Op::Div;
      else if (cur().kind == Tok::Backslash)
        op = Op::IntDiv;
      else if (isWord(cur(), "mod"))
        op = Op::Mod;
      else
        return;
      int32_t line = cur().line;
      ++p_;
      unary();
      emit(op, line);
    }
  }
  void unary() {
    // A plus sign emits nothing; the operand's value is left as it is.
    if (cur().kind == Tok::Minus || cur().kind == Tok::Plus) {
      bool neg = cur().kind == Tok::Minus;
      int32_t line = cur().line;
      ++p_;
      DepthGuard guard(*this);
      unary();
      if (neg)
        emit(Op::Neg, line);
      return;
    }
    primary();
  }
  void primary() {
    const Token& t = cur();
    switch (t.kind) {
    case Tok::Number:
    case Tok::String:
      emit(Op::PushConst, t.line, constant(t.value));
      ++p_;
      return;
    case Tok::LParen:
      ++p_;
      expr();
      expect(Tok::RParen, "')'",
             "to close the '(' of line " + std::to_string(t.line) + " column " +
                 std::to_string(t.column));
      // Members may follow a parenthesised value, as in "(a).Name".
      postfix();
      return;
    case Tok::Identifier:
      break;
    default:
      fail(t, "expected an expression, found " + Describe(t));
    }
    // Comes before the reserved-word check below, which would otherwise reject True, Nothing and
    // the other constant words.
    if (constantWord(t))
      return;
    if (t.lower == "err") {
      ++p_;
      // Err without a member means Err.Number.
      int32_t prop = 0;
      if (cur().kind == Tok::Dot) {
        ++p_;
        const Token& name = cur();
        if (isWord(name, "number"))
          prop = 0;
        else if (isWord(name, "source"))
          prop = 1;
        else if (isWord(name, "description"))
          prop = 2;
        else
          fail(name, "expected 'Number', 'Source' or 'Description' after 'Err.', found " +
                         Describe(name));
        ++p_;
      }
      emit(Op::ErrProp, t.line, prop);
      return;
    }
    if (const BuiltinInfo* b = FindBuiltin(t.lower)) {
      ++p_;
      int32_t n = 0;
      if (cur().kind == Tok::LParen) {
        ++p_;
        n = valueArguments(Tok::RParen, "'" + t.text + "'");
        expect(Tok::RParen, "')'", "after the arguments of '" + t.text + "'");
      }
      // Parentheses are optional, so ArgCount may stand alone with n = 0. "Mid(s)" fails with
      // "takes 2 to 3 arguments, not 1".
      if (n < b->minArgs || n > b->maxArgs) {
        std::string want = b->minArgs == b->maxArgs
                               ? std::to_string(b->minArgs)
                               : std::to_string(b->minArgs) + " to " + std::to_string(b->maxArgs);
        fail(t, "'" + t.text + "' takes " + want + " argument" + (b->maxArgs == 1 ? "" : "s") +
                    ", not " + std::to_string(n));
      }
      emit(Op::Builtin, t.line, static_cast<int32_t>(b->id), n);
      postfix();
      return;
    }
    if (isReserved(t.lower))
      fail(t, "expected an expression, found " + Describe(t));
    int32_t slot = slotOf(t);
    ++p_;
    if (cur().kind == Tok::LParen)
      fail(cur(), "'" + t.text + "' is a variable, not a function or array");
    emit(Op::PushVar, t.line, slot);
    postfix();
  }
  // .Member and .Member(args) after a value.
  void postfix() {
    while (cur().kind == Tok::Dot) {
      ++p_;
      const Token& name = cur();
      if (name.kind != Tok::Identifier)
        fail(name, "expected a member name after '.', found " + Describe(name));
      ++p_;
      int32_t m = member(name);
      // Within an expression, parentheses after a member are its arguments whether or not a space
      // precedes them.
      int32_t n = cur().kind == Tok::LParen ? parenArguments(name) : 0;
      emit(Op::Call, name.line, m, n, cache());
    }
  }
  // Returns false without consuming anything when the word is not a constant, so primary can go on
  // trying. Each word handled here must also be in kReserved, or it could be assigned to as a
  // variable.
  bool constantWord(const Token& t) {
    Variant v;
    const std::string& w = t.lower;
    if (w == "true")
      v = Variant(true);
    else if (w == "false")
      v = Variant(false);
    else if (w == "empty")
      v = Variant();
    else if (w == "null")
      v = Variant::Null();
    else if (w == "nothing")
      v = Variant::Nothing();
    else if (w == "vbcrlf")
      v = Variant(u"\r\n");
    else if (w == "vbcr")
      v = Variant(u"\r");
    else if (w == "vblf")
      v = Variant(u"\n");
    else if (w == "vbtab")
      v = Variant(u"\t");
    else if (w == "eltag_name")
      v = Variant(int32_t{1});
    else if (w == "eltag_value")
      v = Variant(int32_t{2});
    else
      return false;
    emit(Op::PushConst, t.line, constant(std::move(v)));
    ++p_;
    return true;
  }

  std::vector<Token> toks_;
  // Index of the current token. Lookahead goes through ahead(), which leaves it alone.
  size_t p_ = 0;
  Program prog_;
  std::unordered_map<std::string, int32_t> vars_;
  std::vector<Block> blocks_;
  int depth_ = 0;
  // Number of one-line Ifs being compiled; above 0, Else ends a statement and block words are
  // refused.
  int inlineIf_ = 0;
  bool statementFollows_ = false;
};

} // namespace

// Returns null for an unknown name. The pointer refers to the constant table and stays valid.
const BuiltinInfo* FindBuiltin(std::string_view lowerName) {
  for (const BuiltinInfo& b : kBuiltins)
    if (lowerName == b.name)
      return &b;
  return nullptr;
}

const char* BuiltinName(Builtin id) {
  // Indexed by the numeric value of the id, so the order must follow the Builtin enum exactly;
  // unlike kBuiltins, which is searched by name and may be in any order.
  static const char* const names[] = {"Len",     "Left",     "Right", "Mid",      "InStr",
                                      "Replace", "UCase",    "LCase", "Trim",     "CStr",
                                      "CInt",    "CLng",     "CDbl",  "CDate",    "CBool",
                                      "Hex",     "ChrW",     "AscW",  "IsObject", "IsEmpty",
                                      "IsNull",  "TypeName", "Arg",   "ArgCount", "CreateObject"};
  return names[static_cast<int>(id)];
}

// Throws SyntaxError with line and column for the first error found in parsing, so a caller gets a
// complete program or none.
Program Compile(std::string_view source) {
  return Compiler(source).run();
}

} // namespace kvornxml
