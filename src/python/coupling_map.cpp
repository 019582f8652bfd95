// CouplingMap: built only by its static methods, then read-only.
#include <span>
#include <tuple>
#include <vector>

#include "python/class.hpp"
#include "python/register.hpp"
#include "router/topology.hpp"

namespace zl::py {

using router::CouplingMap;

template <>
struct ClassName<CouplingMap> {
  static constexpr const char* value = "CouplingMap";
};

namespace {

constexpr char kClassDoc[] = "Python wrapper around a hardware coupling map.";

// Generators that take one qubit count, and the fixed device presets.
template <CouplingMap (*Make)(uint64_t)>
PyObject* sized(Args& a) {
  return wrap(Make(a.get<uint64_t>(0)));
}

template <CouplingMap (*Make)()>
PyObject* preset(Args&) {
  return wrap(Make());
}

constexpr char kLinear[] =
    "linear(n)\n--\n\n"
    "Create a linear coupling map: 0—1—2—…—(n-1).";

constexpr char kGrid[] =
    "grid(rows, cols)\n--\n\n"
    "Create a grid coupling map (rows × cols).";
PyObject* grid(Args& a) {
  const auto [rows, cols] = a.get_each<uint64_t, uint64_t>();
  return wrap(CouplingMap::grid(rows, cols));
}

constexpr char kHeavyHex[] =
    "heavy_hex(n)\n--\n\n"
    "Create a heavy-hex coupling map with n qubits.";

constexpr char kAllToAll[] =
    "all_to_all(n)\n--\n\n"
    "Create an all-to-all coupling map.";

constexpr char kFromEdges[] =
    "from_edges(n_qubits, edges)\n--\n\n"
    "Create from edge list.";
PyObject* from_edges(Args& a) {
  // Each edge must be a real 2-tuple, as the Python contract promises.
  const auto [n_qubits, tuples] =
      a.get_each<uint64_t, std::vector<std::tuple<uint64_t, uint64_t>>>();
  std::vector<router::Edge> edges;
  edges.reserve(tuples.size());
  for (const auto& [x, y] : tuples) edges.emplace_back(x, y);
  return wrap(CouplingMap::from_edges(n_qubits, edges));
}

constexpr char kIbmEagle[] =
    "ibm_eagle()\n--\n\n"
    "Predefined IBM Eagle topology.";

constexpr char kIonqForte[] =
    "ionq_forte()\n--\n\n"
    "Predefined IonQ Forte topology (all-to-all, 36 qubits).";

constexpr char kEdges[] =
    "edges($self)\n--\n\n"
    "Get all edges as a list of (qubit_a, qubit_b) pairs.";
PyObject* edges(const CouplingMap& map, Args&) { return to_py(map.edges()); }

constexpr char kNEdges[] = "n_edges($self)\n--\n\n";
PyObject* n_edges(const CouplingMap& map, Args&) { return to_py(map.n_edges()); }

constexpr char kNQubits[] = "n_qubits($self)\n--\n\n";
PyObject* n_qubits(const CouplingMap& map, Args&) { return to_py(map.n_qubits()); }

constexpr char kIsConnected[] = "is_connected($self, a, b)\n--\n\n";
PyObject* is_connected(const CouplingMap& map, Args& a) {
  const auto [qa, qb] = a.get_each<uint64_t, uint64_t>();
  return to_py(map.is_connected(qa, qb));
}

constexpr char kDistance[] = "distance($self, a, b)\n--\n\n";
PyObject* distance(const CouplingMap& map, Args& a) {
  const auto [qa, qb] = a.get_each<uint64_t, uint64_t>();
  return to_py(map.distance(qa, qb));
}

std::string repr_of(const CouplingMap& map) { return map.repr(); }

}  // namespace

void register_coupling_map(PyObject* m) {
  static PyMethodDef methods[] = {
      method<kLinear, sized<CouplingMap::linear>, CouplingMap>(),
      method<kGrid, grid, CouplingMap>(),
      method<kHeavyHex, sized<CouplingMap::heavy_hex>, CouplingMap>(),
      method<kAllToAll, sized<CouplingMap::all_to_all>, CouplingMap>(),
      method<kFromEdges, from_edges, CouplingMap>(),
      method<kIbmEagle, preset<router::HardwareTopology::ibm_eagle>, CouplingMap>(),
      method<kIonqForte, preset<router::HardwareTopology::ionq_forte>, CouplingMap>(),
      method<kEdges, edges>(),
      method<kNEdges, n_edges>(),
      method<kNQubits, n_qubits>(),
      method<kIsConnected, is_connected>(),
      method<kDistance, distance>(),
      {},
  };
  add_class<CouplingMap>(m, ClassSpec{kClassDoc, methods, nullptr, repr<CouplingMap, repr_of>});
}

}  // namespace zl::py
