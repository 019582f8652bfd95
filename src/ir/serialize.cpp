/*
 * Converts circuits to and from a JSON text through the SerializedCircuit record. For writing,
 * from_dag flattens a QuantumDAG in topological order, and to_json prints the record with
 * overloaded write_value functions and write_object. For reading, nlohmann's SAX parser runs over
 * the text with a CircuitReader. The reader keeps a stack of frames saying what each nested value
 * must be, stores each value straight into the record, and throws ReadError, which from_json turns
 * into ValueError. to_dag rebuilds a circuit and skips op names it cannot map to a kind.
 */
#include "ir/serialize.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/error.hpp"
#include "core/format.hpp"

namespace zl::ir {

namespace {

// ------------------------------------------------------------------ writing

void pad(std::string& out, int level) { out.append(static_cast<size_t>(2 * level), ' '); }

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write_value(std::string& out, int, uint64_t v) { out += std::to_string(v); }
// Non-finite doubles have no JSON number form, so they are written as null; the reader then
// rejects null where an f64 is expected.
void write_value(std::string& out, int, double v) { out += std::isfinite(v) ? core::debug_number(v) : "null"; }
void write_value(std::string& out, int, const std::string& v) { write_string(out, v); }
void write_value(std::string& out, int, const std::optional<std::string>& v) {
  if (v) {
    write_string(out, *v);
  } else {
    out += "null";
  }
}

// Declared before the templates below so that their write_value calls can reach the op and
// metadata overloads.
void write_value(std::string& out, int level, const SerializedOp& op);
void write_value(std::string& out, int level, const SerializedMetadata& m);

// One element or key per line; "[]" when empty.
template <typename T>
void write_value(std::string& out, int level, const std::vector<T>& xs) {
  if (xs.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (size_t i = 0; i < xs.size(); ++i) {
    // Only later elements get a comma in front, so no comma follows the last element.
    out += i ? ",\n" : "\n";
    pad(out, level + 1);
    write_value(out, level + 1, xs[i]);
  }
  out += '\n';
  pad(out, level);
  out += ']';
}

// {"key": value, ...} from (key, value) pairs.
template <typename... V>
void write_object(std::string& out, int level, const std::pair<const char*, const V&>&... fields) {
  out += '{';
  bool first = true;
  // first is captured by reference and shared by every field in the pack, so only the opening
  // field goes without a leading comma.
  auto one = [&](const char* key, const auto& value) {
    out += first ? "\n" : ",\n";
    first = false;
    pad(out, level + 1);
    write_string(out, key);
    out += ": ";
    write_value(out, level + 1, value);
  };
  (one(fields.first, fields.second), ...);
  out += '\n';
  pad(out, level);
  out += '}';
}

// The pair refers to value rather than holding it. The argument must therefore outlive the
// write_object call; temporaries qualify because they last to the end of that full expression.
template <typename V>
std::pair<const char*, const V&> field(const char* key, const V& value) {
  return {key, value};
}

void write_value(std::string& out, int level, const SerializedOp& op) {
  write_object(out, level, field("op_type", op.op_type), field("qubits", op.qubits),
               field("classical_bits", op.classical_bits), field("params", op.params),
               field("param_names", op.param_names));
}

void write_value(std::string& out, int level, const SerializedMetadata& m) {
  // Widened so that the level is printed by the uint64_t overload as a decimal number.
  const uint64_t level_value = m.optimization_level;
  write_object(out, level, field("name", m.name), field("target_backend", m.target_backend),
               field("optimization_level", level_value));
}

// ------------------------------------------------------------------ reading

// Thrown by the reader with the text of a ValueError.
struct ReadError {
  // Already ends with the position suffix; from_json rethrows it as ValueError once the parser has
  // returned.
  std::string message;
};

// What the next value must be.
enum class Want : uint8_t { Circuit, Op, Metadata, OpSeq, U64Seq, F64Seq, StrSeq, U64, U8, F64, Str, OptStr, Skip };

// Where a value goes.
enum class Slot : uint8_t {
  // Record and sequence slots such as Instructions and Metadata only label a frame; store and
  // optional_text act on the scalar slots.
  None, NQubits, NCbits, Instructions, Metadata, Parameters,
  OpType, Qubits, ClassicalBits, Params, ParamNames,
  Name, TargetBackend, OptimizationLevel,
};

// One field of a record: its key, a second accepted key (empty for none), where its value goes,
// what the value must be, and whether close() reports it missing. When a record is given as an
// array, its fields are taken in table order.
struct FieldSpec {
  std::string_view key;
  std::string_view alias;
  Slot slot;
  Want want;
  bool required;
};

// The seen bitmask of a frame holds 32 bits, one per field; "gates" is accepted in place of
// "instructions".
constexpr FieldSpec kCircuitFields[] = {
    {"n_qubits", "", Slot::NQubits, Want::U64, true},
    {"n_cbits", "", Slot::NCbits, Want::U64, true},
    {"instructions", "gates", Slot::Instructions, Want::OpSeq, true},
    {"metadata", "", Slot::Metadata, Want::Metadata, false},
    {"parameters", "", Slot::Parameters, Want::StrSeq, false},
};
// Only op_type, qubits and params are required, so an op given as an array needs at least four
// elements and at most five.
constexpr FieldSpec kOpFields[] = {
    {"op_type", "name", Slot::OpType, Want::Str, true},
    {"qubits", "", Slot::Qubits, Want::U64Seq, true},
    {"classical_bits", "", Slot::ClassicalBits, Want::U64Seq, false},
    {"params", "", Slot::Params, Want::F64Seq, true},
    {"param_names", "", Slot::ParamNames, Want::StrSeq, false},
};
// Every metadata field is optional, so both {} and [] are accepted as metadata.
constexpr FieldSpec kMetadataFields[] = {
    {"name", "", Slot::Name, Want::OptStr, false},
    {"target_backend", "", Slot::TargetBackend, Want::OptStr, false},
    {"optimization_level", "", Slot::OptimizationLevel, Want::U8, false},
};

struct RecordSpec {
  std::string_view name;
  std::span<const FieldSpec> fields;
};

bool is_record(Want w) { return w == Want::Circuit || w == Want::Op || w == Want::Metadata; }
bool is_sequence(Want w) { return w == Want::OpSeq || w == Want::U64Seq || w == Want::F64Seq || w == Want::StrSeq; }

// Any Want other than Circuit or Op maps to the metadata table. key(), next() and close() reach
// this function only after ruling out skipped values and sequences.
RecordSpec record_spec(Want w) {
  if (w == Want::Circuit) return {"SerializedCircuit", kCircuitFields};
  if (w == Want::Op) return {"SerializedOp", kOpFields};
  return {"SerializedMetadata", kMetadataFields};
}

// StrSeq, and any other kind, yields Str.
Want element_of(Want seq) {
  switch (seq) {
    case Want::OpSeq: return Want::Op;
    case Want::U64Seq: return Want::U64;
    case Want::F64Seq: return Want::F64;
    default: return Want::Str;
  }
}

// The words that follow "expected" in messages; a U64 is named usize.
std::string expected_text(Want w) {
  switch (w) {
    case Want::Circuit:
    case Want::Op:
    case Want::Metadata: return core::fmt("struct {}", record_spec(w).name);
    case Want::U64: return "usize";
    case Want::U8: return "u8";
    case Want::F64: return "f64";
    case Want::Str:
    case Want::OptStr: return "a string";
    default: return "a sequence";
  }
}

// Long outside text in messages is cut (on a character boundary).
std::string shortened(std::string_view s) {
  // Text of up to 60 bytes is kept whole. Longer text is cut, backing up over UTF-8 continuation
  // bytes (10xxxxxx) so that no character is split. For example, a quote followed by 100 letters
  // keeps the quote and 59 letters, then "...".
  constexpr size_t kMax = 60;
  if (s.size() <= kMax) return std::string(s);
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + "...";
}

// Used for string values in invalid-type messages. The text 2 appears as "2", and long text is
// shortened before it is escaped.
std::string json_quoted(std::string_view s) {
  std::string out;
  write_string(out, shortened(s));
  return out;
}

// Counts how far the parser has read, so that errors found in the values
// can name their line and column.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
  reference operator*() const { return *p_; }
  // Every advance stores the new position through the shared pointer. All copies therefore update
  // one count, and furthest_ holds how far the parser has read whenever a callback runs.
  TrackingIterator& operator++() {
    *furthest_ = ++p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  // Compares only positions, which lets the parser detect the end iterator.
  bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_;
  const char** furthest_;
};

// Reads the circuit straight from the parser's events, checking each value
// against the record it belongs to.  The parser keeps its own nesting on the
// heap; this reader refuses nesting deeper than kMaxDepth.
class CircuitReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Checked in open() before each push, so at most 128 frames are ever open.
  static constexpr size_t kMaxDepth = 128;

  explicit CircuitReader(std::string_view text) : text_(text), furthest_(text.data()) {}

  // Rvalue-qualified because it moves out_ away. The result of sax_parse is not checked: every
  // callback here returns true or throws ReadError, parse_error included.
  SerializedCircuit read() && {
    TrackingIterator first(text_.data(), &furthest_);
    TrackingIterator last(text_.data() + text_.size(), &furthest_);
    nlohmann::json::sax_parse(first, last, this);
    return std::move(out_);
  }

  // Null is accepted only for the optional name and target_backend, where it empties the field.
  // Anywhere else, including the root or a param, it is an invalid type.
  bool null() override {
    const auto [want, slot] = next();
    if (want == Want::Skip) return true;
    if (want != Want::OptStr) invalid_type("null", want);
    optional_text(slot).reset();
    return true;
  }

  // No field takes a boolean, so one is accepted only inside a skipped value.
  bool boolean(bool v) override {
    const auto [want, slot] = next();
    if (want != Want::Skip) invalid_type(core::fmt("boolean `{}`", v), want);
    return true;
  }

  // Only optimization_level has a U8 type, so it is written there directly once 255 is checked.
  // F64 values come only from the params sequence, so an integer there is converted and appended
  // to op_.params.
  bool number_unsigned(uint64_t v) override {
    const auto [want, slot] = next();
    switch (want) {
      case Want::Skip: break;
      case Want::U64: store(slot, v); break;
      case Want::U8:
        if (v > 255) fail(core::fmt("invalid value: integer `{}`, expected u8", v), true);
        out_.metadata.optimization_level = static_cast<uint8_t>(v);
        break;
      case Want::F64: op_.params.push_back(static_cast<double>(v)); break;
      default: invalid_type(core::fmt("integer `{}`", v), want, true);
    }
    return true;
  }

  // Non-negative values go through number_unsigned so that both paths treat them alike. A negative
  // value fails for U64 and U8 and is converted for F64.
  bool number_integer(int64_t v) override {
    if (v >= 0) return number_unsigned(static_cast<uint64_t>(v));
    const auto [want, slot] = next();
    switch (want) {
      case Want::Skip: break;
      case Want::U64:
      // fail never returns, so control cannot fall through into the F64 case.
      case Want::U8: fail(core::fmt("invalid value: integer `{}`, expected {}", v, expected_text(want)), true);
      case Want::F64: op_.params.push_back(static_cast<double>(v)); break;
      default: invalid_type(core::fmt("integer `{}`", v), want, true);
    }
    return true;
  }

  // A float, even 1.0, is never accepted for an integer field. An integer literal beyond 64 bits
  // arrives here as a double, which is why 18446744073709551616 is reported as a floating point.
  bool number_float(double v, const std::string&) override {
    const auto [want, slot] = next();
    if (want == Want::Skip) return true;
    if (!std::isfinite(v)) fail("number out of range", true);
    if (want != Want::F64) invalid_type(core::fmt("floating point `{}`", core::debug_number(v)), want, true);
    op_.params.push_back(v);
    return true;
  }

  // The parser hands over a mutable string, so its text is moved into the record rather than
  // copied. Str values go to op_type, parameters or param_names; OptStr values go to name or
  // target_backend.
  bool string(std::string& v) override {
    const auto [want, slot] = next();
    if (want == Want::Skip) return true;
    if (want != Want::Str && want != Want::OptStr) invalid_type("string " + json_quoted(v), want);
    store(slot, std::move(v));
    return true;
  }

  bool binary(nlohmann::json::binary_t&) override { return true; }  // not produced by JSON text

  // Objects and arrays both open a frame, and close() checks records given in either form.
  bool start_object(size_t) override { return open(false); }
  bool start_array(size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Matches the key against each field's key and alias. A match marks the field in the bitmask and
  // sets pending, so the next value lands in that field. A second match under either spelling,
  // such as "gates" followed by "instructions", is a duplicate. An unknown key leaves pending at
  // -1, so its value is skipped.
  bool key(std::string& k) override {
    Frame& f = stack_.back();
    if (f.want == Want::Skip) return true;
    const auto fields = record_spec(f.want).fields;
    f.pending = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (k != fields[i].key && (fields[i].alias.empty() || k != fields[i].alias)) continue;
      if (f.seen & (1u << i)) fail(core::fmt("duplicate field `{}`", fields[i].key));
      f.seen |= 1u << i;
      f.pending = static_cast<int>(i);
      break;
    }
    return true;
  }

  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ...;
    // last read: '<token>'; expected ...": without the tag, with the token
    // shortened, and with a position where the message has none.
    std::string_view what = e.what();
    // The tag is removed only when the message starts with "[json." and contains "] ".
    if (const size_t tag_end = what.find("] "); what.starts_with("[json.") && tag_end != std::string_view::npos)
      what.remove_prefix(tag_end + 2);
    std::string message(what);
    constexpr std::string_view kLastRead = "; last read: '";
    if (const size_t at = message.find(kLastRead); at != std::string::npos) {
      const size_t begin = at + kLastRead.size();
      size_t end = message.rfind("'; expected");
      // If "'; expected" does not follow the token, the last quote in the message ends it. If no
      // quote comes after the token's start, the token is left as is.
      if (end == std::string::npos || end < begin) end = message.rfind('\'');
      if (end != std::string::npos && end >= begin)
        message = message.substr(0, begin) + shortened(std::string_view(message).substr(begin, end - begin)) +
                  message.substr(end);
    }
    // position counts the characters the parser has read. A message that already names its line
    // keeps its own wording; others, such as the number overflow message, get the suffix.
    if (message.find(" at line ") == std::string::npos) message += position_text(position);
    throw ReadError{std::move(message)};
  }

 private:
  // One open object or array. Frames for skipped values only record nesting, so that the matching
  // end call has something to pop.
  struct Frame {
    Want want;           // a record, a sequence, or a skipped value
    Slot slot = Slot::None;  // sequences: where the elements go
    bool array = false;  // records: given as an array of field values
    int pending = -1;    // object records: field of the next value, -1 to skip it
    uint32_t seen = 0;   // object records: fields given so far
    size_t count = 0;    // array records: elements so far
  };

  struct Next {
    Want want;
    Slot slot;
  };

  // The kind and place of the value that starts now.
  Next next() {
    // At the root, the value must be the circuit itself.
    if (stack_.empty()) return {Want::Circuit, Slot::None};
    Frame& f = stack_.back();
    // Every value nested inside a skipped value is skipped too.
    if (f.want == Want::Skip) return {Want::Skip, Slot::None};
    if (is_sequence(f.want)) return {element_of(f.want), f.slot};
    const auto fields = record_spec(f.want).fields;
    size_t i = 0;
    if (f.array) {
      // Array records take their fields by position; for example, the third element of an op array
      // is classical_bits.
      i = f.count++;
      if (i >= fields.size()) return {Want::Skip, Slot::None};  // reported when the array closes
    } else {
      if (f.pending < 0) return {Want::Skip, Slot::None};  // unknown key
      // pending is cleared here, so only the value directly after its key is stored in the field.
      i = static_cast<size_t>(std::exchange(f.pending, -1));
    }
    return {fields[i].want, fields[i].slot};
  }

  // Depth is checked before anything else, so the limit applies to skipped values as well. A
  // record may be an object or an array; a sequence must be an array; a scalar field given either
  // one is an invalid type. Opening an op clears op_, so fields that are left out keep their
  // defaults.
  bool open(bool array) {
    if (stack_.size() >= kMaxDepth) fail("recursion limit exceeded");
    const auto [want, slot] = next();
    if (is_record(want)) {
      if (want == Want::Op) op_ = SerializedOp{};
    } else if (is_sequence(want)) {
      if (!array) invalid_type("map", want);
    } else if (want != Want::Skip) {
      invalid_type(array ? "sequence" : "map", want);
    }
    // Pushed even for skipped values, so the matching end call pops it.
    stack_.push_back(Frame{want, slot, array});
    return true;
  }

  // Object records must contain every required key. Array records need an element for each
  // required field and no more elements than the record has fields. For example, ["H", [0]] has
  // count 2 while params is element 4, which reports "invalid length 2".
  bool close() {
    const Frame f = stack_.back();
    stack_.pop_back();
    if (!is_record(f.want)) return true;
    const RecordSpec spec = record_spec(f.want);
    bool short_array = false;
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      if (!spec.fields[i].required) continue;
      if (f.array) {
        short_array = short_array || i >= f.count;
      } else if (!(f.seen & (1u << i))) {
        fail(core::fmt("missing field `{}`", spec.fields[i].key));
      }
    }
    if (short_array || (f.array && f.count > spec.fields.size()))
      fail(core::fmt("invalid length {}, expected struct {} with {} elements", f.count, spec.name,
                     spec.fields.size()));
    // Only finished ops are appended. op_ is cleared again when the next op opens; circuit and
    // metadata fields were filled in place.
    if (f.want == Want::Op) out_.instructions.push_back(std::move(op_));
    return true;
  }

  // With a U64 value, the default case is reached only by ClassicalBits.
  void store(Slot slot, uint64_t v) {
    switch (slot) {
      case Slot::NQubits: out_.n_qubits = v; break;
      case Slot::NCbits: out_.n_cbits = v; break;
      case Slot::Qubits: op_.qubits.push_back(v); break;
      default: op_.classical_bits.push_back(v); break;
    }
  }

  void store(Slot slot, std::string&& v) {
    switch (slot) {
      case Slot::OpType: op_.op_type = std::move(v); break;
      case Slot::Parameters: out_.parameters.push_back(std::move(v)); break;
      case Slot::ParamNames: op_.param_names.push_back(std::move(v)); break;
      // Name and TargetBackend are the only other string slots that reach this point.
      default: optional_text(slot) = std::move(v); break;
    }
  }

  // Any slot other than Name maps to target_backend; the callers pass only the two OptStr slots.
  std::optional<std::string>& optional_text(Slot slot) {
    return slot == Slot::Name ? out_.metadata.name : out_.metadata.target_backend;
  }

  [[noreturn]] void invalid_type(const std::string& unexpected, Want want, bool after_number = false) {
    fail(core::fmt("invalid type: {}, expected {}", unexpected, expected_text(want)), after_number);
  }

  // The parser has read one character past a number (unless the text ended).
  [[noreturn]] void fail(const std::string& message, bool after_number = false) {
    // After a number, the parser has already read one more character. When that character is not
    // part of a number, the position steps back by one. In {"n_qubits": 1.0}, 17 characters are
    // read up to the closing brace, which gives column 16.
    size_t at = static_cast<size_t>(furthest_ - text_.data());
    if (after_number && at > 0 && std::string_view("0123456789.eE+-").find(text_[at - 1]) == std::string_view::npos)
      --at;
    throw ReadError{message + position_text(at)};
  }

  // " at line L column C" for `at` characters read; the column counts the
  // characters read on the last line.
  std::string position_text(size_t at) const {
    const std::string_view before = text_.substr(0, std::min(at, text_.size()));
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t line_start = before.rfind('\n');
    const size_t column = line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1;
    return core::fmt(" at line {} column {}", line, column);
  }

  std::string_view text_;
  // Holds the number of characters read so far; every TrackingIterator copy advances it.
  const char* furthest_;
  std::vector<Frame> stack_;
  SerializedCircuit out_;
  SerializedOp op_;  // the record being read; records do not nest
};

// Canonical names the reader rebuilds; every other name is skipped.
std::optional<OpKind> kind_by_name(std::string_view name) {
  // Built once, on the first call. Kinds left out of the table, such as Unitary, are skipped by
  // to_dag. std::equal_to<> lets find take the string_view key directly.
  static const auto table = [] {
    std::unordered_map<std::string, OpKind, NameHash, std::equal_to<>> t;
    for (size_t k = 0; k < kOpKindCount; ++k) {
      const auto kind = static_cast<OpKind>(k);
      if (kind == OpKind::MeasureAll || kind == OpKind::Input || kind == OpKind::Output ||
          kind == OpKind::Custom || kind == OpKind::Unitary)
        continue;
      t.emplace(OpType(kind).name(), kind);
    }
    return t;
  }();
  const auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Ops are written in topological order. Each parameter becomes a value and a name: a variable
// gives 0.0 plus its name, and anything else gives its evaluated value, or 0.0 when it cannot be
// evaluated, plus an empty name.
SerializedCircuit SerializedCircuit::from_dag(const QuantumDAG& dag) {
  SerializedCircuit out;
  out.n_qubits = dag.n_qubits();
  out.n_cbits = dag.n_cbits();
  const auto order = dag.topological_order();
  out.instructions.reserve(order.size());
  for (NodeIndex n : order) {
    const QuantumOp& node = dag.node(n);
    SerializedOp op;
    op.op_type = node.op_type.name();
    op.qubits.assign(node.qubits.begin(), node.qubits.end());
    op.classical_bits.assign(node.classical_bits.begin(), node.classical_bits.end());
    for (const Parameter& p : node.op_type.parameters()) {
      const bool named = p.kind() == Parameter::Kind::Variable;
      op.params.push_back(named ? 0.0 : p.try_evaluate().value_or(0.0));
      op.param_names.push_back(named ? p.as_variable().name : std::string());
    }
    out.instructions.push_back(std::move(op));
  }
  out.metadata = dag.metadata();
  out.parameters = dag.parameter_names();
  return out;
}

// Starts at level 0, so top-level keys are indented by two spaces and nothing follows the closing
// brace.
std::string SerializedCircuit::to_json() const {
  std::string out;
  write_object(out, 0, field("n_qubits", n_qubits), field("n_cbits", n_cbits), field("instructions", instructions),
               field("metadata", metadata), field("parameters", parameters));
  return out;
}

// ReadError is converted here, after the parser has returned, so the reader's errors leave this
// function as ValueError.
SerializedCircuit SerializedCircuit::from_json(std::string_view text) {
  try {
    return CircuitReader(text).read();
  } catch (const ReadError& e) {
    throw core::ValueError(e.message);
  }
}

QuantumDAG SerializedCircuit::to_dag() const {
  QuantumDAG dag = QuantumDAG::checked_new(n_qubits, n_cbits);
  dag.metadata() = metadata;
  for (const SerializedOp& op : instructions) {
    const auto kind = kind_by_name(op.op_type);
    if (!kind) continue;
    // Any known record with classical bits becomes measurements, whatever its op_type. Each bit c
    // adds a measure of the first qubit into c, so CNOT with classical_bits [1, 0] yields two
    // measures of qubit 1.
    if (!op.classical_bits.empty()) {
      if (op.qubits.empty())
        core::fatal(core::fmt("index out of range: the {} record measures into classical bits but has no qubit",
                              op.op_type));
      for (uint64_t c : op.classical_bits) dag.add_measure(op.qubits[0], c);
      continue;
    }
    std::vector<Parameter> params;
    // The kind's angle count decides how many parameters are built. A non-empty name makes a
    // variable; otherwise the number at that index is used, or 0.0 when params is shorter. For
    // example, U with params [0.5] and names ["", "phi"] gives 0.5, phi and 0.0.
    for (size_t i = 0; i < angle_count(*kind); ++i) {
      if (i < op.param_names.size() && !op.param_names[i].empty()) {
        params.push_back(Parameter::variable(op.param_names[i]));
      } else {
        params.emplace_back(i < op.params.size() ? op.params[i] : 0.0);
      }
    }
    dag.add_op(OpType(*kind, std::move(params)), op.qubits);
  }
  return dag;
}

}  // namespace zl::ir
