"""Machine description, the terminal table, latest.json and the ratio chart."""

from __future__ import annotations

import json
import os
import platform
import subprocess
from importlib import metadata
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LIBRARIES = ("numpy", "qiskit", "qiskit-aer", "cirq-core", "qsimcirq", "pennylane", "pennylane-lightning",
             "stim", "matplotlib")


def _first_line_with(path, prefix):
    try:
        for line in Path(path).read_text().splitlines():
            if line.startswith(prefix):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return None


def library_versions():
    versions = {}
    for dist in LIBRARIES:
        try:
            versions[dist] = metadata.version(dist)
        except metadata.PackageNotFoundError:
            versions[dist] = None
    try:
        import _zl_core

        versions["_zl_core"] = _zl_core.__version__
    except Exception:
        versions["_zl_core"] = None
    return versions


def machine_info(thread_options):
    mem_kb = _first_line_with("/proc/meminfo", "MemTotal")
    return {
        "cpu": _first_line_with("/proc/cpuinfo", "model name") or platform.processor() or platform.machine(),
        "cores": len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count(),
        "memory_gib": round(int(mem_kb.split()[0]) / 2**20, 1) if mem_kb else None,
        "os": platform.platform(),
        "python": platform.python_version(),
        "libraries": library_versions(),
        "thread_options": thread_options,
    }


def git_commit():
    """HEAD, marked '-dirty' when tracked files outside the results differ from it."""
    def git(*args):
        return subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True, check=True).stdout.strip()

    try:
        head = git("rev-parse", "HEAD")
        dirty = git("status", "--porcelain", "--untracked-files=no", "--", ".", ":(exclude)benchmarks/results")
    except (OSError, subprocess.CalledProcessError):
        return None
    return head + ("-dirty" if dirty else "")


def seconds(t):
    if t is None:
        return "-"
    if t >= 1.0:
        return f"{t:.3f} s"
    if t >= 1e-3:
        return f"{t * 1e3:.2f} ms"
    return f"{t * 1e6:.1f} us"


def spread(stats):
    if stats is None:
        return "-"
    if stats["runs"] == 1:
        return seconds(stats["median"])
    return f"{seconds(stats['median'])} [{seconds(stats['min'])}..{seconds(stats['max'])}]"


def table(rows):
    """Rows: dicts with case, peer, status, ours (stats), peer_stats, ratio."""
    header = ("case", "peer", "check", "ours median [min..max]", "peer median [min..max]", "peer/ours")
    body = [(r["case"], r["peer"] or "-", r["status"], spread(r["ours"]), spread(r["peer_stats"]),
             f"{r['ratio']:.3g}x" if r["ratio"] is not None else "-") for r in rows]
    widths = [max(len(str(line[i])) for line in [header] + body) for i in range(len(header))]
    fmt = "  ".join(f"{{:<{w}}}" for w in widths)
    lines = [fmt.format(*header), fmt.format(*("-" * w for w in widths))]
    lines += [fmt.format(*line) for line in body]
    return "\n".join(lines)


def json_document(machine, commit, threads, rows):
    return {
        "machine": machine,
        "commit": commit,
        "threads": threads,
        "cases": [
            {
                "case": r["case"],
                "peer": r["peer"],
                "ours_s": r["ours"]["median"] if r["ours"] else None,
                "peer_s": r["peer_stats"]["median"] if r["peer_stats"] else None,
                "ratio": r["ratio"],
                "checked": r["checked"],
            }
            for r in rows
        ],
    }


def write_json(path, document):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(document, indent=2) + "\n")


def write_chart(path, rows, title):
    """Bar chart of peer/ours; None when written, else why not."""
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except Exception as exc:
        return f"chart not written: matplotlib missing ({type(exc).__name__})"
    timed = [r for r in rows if r["ratio"] is not None]
    if not timed:
        return "chart not written: no case has a ratio"
    labels = [f"{r['case']}\n{r['peer']}" for r in timed]
    ratios = [r["ratio"] for r in timed]
    fig, ax = plt.subplots(figsize=(max(6.0, 1.1 * len(timed) + 2), 4.5))
    # Bars grow from 1 (parity) up or down, which reads right on a log axis.
    bars = ax.bar(labels, [x - 1.0 for x in ratios], bottom=1.0, color=["tab:green" if x >= 1 else "tab:red" for x in ratios])
    ax.bar_label(bars, labels=[f"{x:.3g}x" for x in ratios], fontsize=8)
    ax.axhline(1.0, color="black", linewidth=0.8)
    ax.set_yscale("log")
    ax.set_ylabel("peer time / our time (above 1: ours faster)")
    ax.set_title(title, fontsize=9)
    ax.tick_params(axis="x", labelsize=7)
    fig.tight_layout()
    path.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return None
