// MWPMDecoder and UnionFindDecoder: the same Python surface over two
// decoding rules, so one template serves both classes.
#include <string>
#include <utility>
#include <vector>

#include "python/class.hpp"
#include "python/register.hpp"
#include "qec/decoders.hpp"

namespace zl::py {

// The Python name for this decoder type.
template <>
struct ClassName<qec::MWPMDecoder> {
  static constexpr const char* value = "MWPMDecoder";
};

template <>
struct ClassName<qec::UnionFindDecoder> {
  static constexpr const char* value = "UnionFindDecoder";
};

namespace {

// The class docs carry only the constructor's text signature.
constexpr char kMwpmDoc[] = "MWPMDecoder(n_data, syndrome_qubit_map)\n--\n\n";
constexpr char kUnionFindDoc[] = "UnionFindDecoder(n_data, syndrome_qubit_map)\n--\n\n";

// Shared constructor for both decoders; the map is moved into D rather than copied.
template <typename D>
D make(Args& a) {
  auto [n_data, map] = a.get_each<uint64_t, std::vector<std::vector<uint64_t>>>();
  return D(n_data, std::move(map));
}

constexpr char kForRepetition[] = "for_repetition(n)\n--\n\n";
template <typename D>
PyObject* for_repetition(Args& a) {
  // A static factory, made once for each decoder type.
  return wrap(D::for_repetition(a.get<uint64_t>(0)));
}

constexpr char kDecode[] = "decode($self, syndrome)\n--\n\n";
template <typename D>
PyObject* decode(const D& decoder, Args& a) {
  // Each Correction becomes a (qubit, letter) pair, with the letter taken from correction_letter.
  const auto syndrome = a.get<std::vector<uint8_t>>(0);
  std::vector<std::pair<uint64_t, std::string>> out;
  for (const qec::Correction& c : decoder.decode(syndrome))
    out.emplace_back(c.qubit, qec::correction_letter(c.type));
  // The result is converted in a single call, after decoding has finished.
  return to_py(out);
}

// Doc is a template parameter so that each instantiation binds its own class doc to its
// constructor.
template <typename D, const char* Doc>
void register_decoder(PyObject* m) {
  // A static local inside a template, so each decoder type gets its own table that lives as long
  // as the type.
  static PyMethodDef methods[] = {
      method<kForRepetition, for_repetition<D>, D>(),
      method<kDecode, decode<D>>(),
      {},
  };
  add_class<D>(m, ClassSpec{Doc, methods, construct<D, Doc, make<D>>});
}

}  // namespace

void register_mwpm_decoder(PyObject* m) { register_decoder<qec::MWPMDecoder, kMwpmDoc>(m); }

void register_union_find_decoder(PyObject* m) {
  register_decoder<qec::UnionFindDecoder, kUnionFindDoc>(m);
}

}  // namespace zl::py
