import inspect
import math
import random
from collections import deque

import pytest

from _zl_core import CouplingMap

UNREACHABLE = 2**64 - 1


def bfs_distances(n, edges):
    adj = [set() for _ in range(n)]
    for a, b in edges:
        adj[a].add(b)
        adj[b].add(a)
    table = [[UNREACHABLE] * n for _ in range(n)]
    for s in range(n):
        table[s][s] = 0
        queue = deque([s])
        while queue:
            x = queue.popleft()
            for y in adj[x]:
                if table[s][y] == UNREACHABLE:
                    table[s][y] = table[s][x] + 1
                    queue.append(y)
    return table


def heavy_hex_edges(n):
    w = math.ceil(math.sqrt(n))
    rows = -(-n // w)
    edges = []
    for r in range(rows - 1):
        for j in range(w):
            q = r * w + j
            if q >= n:
                continue
            if j + 1 < w and q + 1 < n:
                edges.append((q, q + 1))
            if j % 2 == 0 and q + w < n:
                edges.append((q, q + w))
    for j in range(w - 1):
        q = (rows - 1) * w + j
        if q + 1 < n:
            edges.append((q, q + 1))
    return sorted(edges)


def all_distances(cmap):
    n = cmap.n_qubits()
    return [[cmap.distance(a, b) for b in range(n)] for a in range(n)]


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("linear", "(n)", "Create a linear coupling map: 0—1—2—…—(n-1)."),
        ("grid", "(rows, cols)", "Create a grid coupling map (rows × cols)."),
        ("heavy_hex", "(n)", "Create a heavy-hex coupling map with n qubits."),
        ("all_to_all", "(n)", "Create an all-to-all coupling map."),
        ("from_edges", "(n_qubits, edges)", "Create from edge list."),
        ("ibm_eagle", "()", "Predefined IBM Eagle topology."),
        ("ionq_forte", "()", "Predefined IonQ Forte topology (all-to-all, 36 qubits)."),
        ("edges", "()", "Get all edges as a list of (qubit_a, qubit_b) pairs."),
        ("n_edges", "()", None),
        ("n_qubits", "()", None),
        ("is_connected", "(a, b)", None),
        ("distance", "(a, b)", None),
    ],
)
def test_signatures_and_docs(name, signature, doc):
    bound = getattr(CouplingMap.linear(2), name)
    assert str(inspect.signature(bound)) == signature
    if doc is not None:
        assert bound.__doc__ == doc


def test_class_has_no_constructor():
    assert CouplingMap.__doc__ == "Python wrapper around a hardware coupling map."
    with pytest.raises(TypeError):
        CouplingMap()


@pytest.mark.parametrize(
    "cmap, n_qubits, edges",
    [
        (CouplingMap.linear(3), 3, [(0, 1), (1, 2)]),
        (CouplingMap.linear(1), 1, []),
        (CouplingMap.linear(0), 0, []),
        (CouplingMap.grid(2, 3), 6, [(0, 1), (0, 3), (1, 2), (1, 4), (2, 5), (3, 4), (4, 5)]),
        (CouplingMap.grid(0, 5), 0, []),
        (CouplingMap.all_to_all(4), 4, [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]),
        (CouplingMap.heavy_hex(4), 4, [(0, 1), (0, 2), (2, 3)]),
        (CouplingMap.heavy_hex(0), 0, []),
        (CouplingMap.from_edges(4, [(1, 0), (0, 1)]), 4, [(0, 1)]),
        (CouplingMap.from_edges(2, [(1, 1)]), 2, []),
        (CouplingMap.from_edges(3, ((2, 1),)), 3, [(1, 2)]),
    ],
)
def test_generated_maps(cmap, n_qubits, edges):
    assert cmap.n_qubits() == n_qubits
    assert cmap.edges() == edges
    assert cmap.n_edges() == len(edges)
    assert repr(cmap) == f"CouplingMap(n_qubits={n_qubits}, n_edges={len(edges)})"
    assert all(type(a) is int and type(b) is int for a, b in cmap.edges())
    assert all_distances(cmap) == bfs_distances(n_qubits, edges)


@pytest.mark.parametrize("n", [1, 2, 3, 5, 7, 10, 16, 17, 30, 127])
def test_heavy_hex_pattern(n):
    cmap = CouplingMap.heavy_hex(n)
    assert cmap.n_qubits() == n
    assert cmap.edges() == heavy_hex_edges(n)


def test_presets():
    eagle = CouplingMap.ibm_eagle()
    assert eagle.n_qubits() == 127
    assert eagle.edges() == heavy_hex_edges(127)
    assert all_distances(eagle) == bfs_distances(127, eagle.edges())
    forte = CouplingMap.ionq_forte()
    assert repr(forte) == "CouplingMap(n_qubits=36, n_edges=630)"
    assert all(forte.distance(a, b) == (a != b) for a in range(36) for b in range(36))


def test_random_edge_list_distances():
    rng = random.Random(7)
    n = 40
    # Two components of 20 qubits, with repeated and self pairs.
    edges = [(rng.randrange(20), rng.randrange(20)) for _ in range(30)]
    edges += [(20 + rng.randrange(20), 20 + rng.randrange(20)) for _ in range(30)]
    cmap = CouplingMap.from_edges(n, edges)
    canonical = sorted({(min(a, b), max(a, b)) for a, b in edges if a != b})
    assert cmap.edges() == canonical
    assert all_distances(cmap) == bfs_distances(n, canonical)
    assert cmap.distance(0, 20) == UNREACHABLE


def test_connectivity_and_distance_bounds():
    cmap = CouplingMap.from_edges(4, [(0, 1)])
    assert cmap.distance(0, 2) == UNREACHABLE
    assert cmap.is_connected(0, 1) and cmap.is_connected(1, 0)
    assert not cmap.is_connected(0, 2)
    small = CouplingMap.linear(2)
    assert small.is_connected(7, 7)
    assert not small.is_connected(0, 7)
    assert not small.is_connected(7, 0)
    assert small.distance(7, 7) == 0
    assert CouplingMap.from_edges(2, [(1, 1)]).is_connected(1, 1)


@pytest.mark.parametrize("a, b, outside", [(0, 2, 2), (2, 0, 2), (5, 9, 5)])
def test_distance_outside_map_is_value_error(a, b, outside):
    with pytest.raises(ValueError, match=rf"^Qubit {outside} is outside a coupling map of 2 qubits$"):
        CouplingMap.linear(2).distance(a, b)


@pytest.mark.parametrize("edges, pair", [([(0, 1), (1, 3)], "(1, 3)"), ([(5, 0)], "(5, 0)")])
def test_from_edges_endpoint_outside_map(edges, pair):
    with pytest.raises(ValueError) as info:
        CouplingMap.from_edges(3, edges)
    assert str(info.value) == f"Edge {pair} refers to a qubit outside a coupling map of 3 qubits"


@pytest.mark.parametrize(
    "call, exc, match",
    [
        (lambda: CouplingMap.linear(-1), OverflowError, None),
        (lambda: CouplingMap.grid(2, -3), OverflowError, None),
        (lambda: CouplingMap.linear(2).distance(0, -1), OverflowError, None),
        (lambda: CouplingMap.from_edges(2, [(0, -1)]), OverflowError, None),
        (lambda: CouplingMap.linear(2.0), TypeError, "^argument 'n': "),
        (lambda: CouplingMap.grid(2, "3"), TypeError, "^argument 'cols': "),
        (lambda: CouplingMap.linear(2).is_connected(None, 0), TypeError, "^argument 'a': "),
        (lambda: CouplingMap.from_edges(2, "01"), TypeError, "^argument 'edges': "),
        (lambda: CouplingMap.from_edges(2, [[0, 1]]), TypeError, "^argument 'edges': "),
        (lambda: CouplingMap.from_edges(2, [(0, 1, 1)]), TypeError, "^argument 'edges': "),
        (lambda: CouplingMap.from_edges(n_qubits=2), TypeError, "missing 1 required positional argument: 'edges'"),
        (lambda: CouplingMap.linear(n=2, m=3), TypeError, "unexpected keyword argument 'm'"),
        (lambda: CouplingMap.linear(2).n_edges(1), TypeError, "takes 0 positional arguments but 1 was given"),
    ],
)
def test_argument_errors(call, exc, match):
    with pytest.raises(exc, match=match):
        call()


@pytest.mark.parametrize(
    "call, match",
    [
        (lambda: CouplingMap.linear(2**32), "too large for its distance table"),
        (lambda: CouplingMap.all_to_all(2**62), "too large for its distance table"),
        (lambda: CouplingMap.heavy_hex(2**40), "too large for its distance table"),
        (lambda: CouplingMap.grid(2**40, 2**40), "too large"),
        (lambda: CouplingMap.from_edges(2**33, [(0, 1)]), "too large for its distance table"),
    ],
)
def test_sizes_beyond_the_distance_table(call, match):
    with pytest.raises(ValueError, match=match):
        call()


def test_keyword_arguments():
    cmap = CouplingMap.from_edges(edges=[(0, 1)], n_qubits=3)
    assert cmap.distance(b=1, a=0) == 1
    assert CouplingMap.grid(cols=3, rows=2).n_qubits() == 6
