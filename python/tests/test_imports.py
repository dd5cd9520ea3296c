# The package's modules import one another in one direction: no circle, lazy imports counted too.
import ast
from pathlib import Path
from typing import Dict, List, Set

import sarnel

PACKAGE = Path(sarnel.__file__).resolve().parent


def imported_modules(path: Path) -> Set[str]:
    """The package's modules that `path` imports anywhere in it (in functions too, not under
    `if TYPE_CHECKING:`)."""
    tree = ast.parse(path.read_text())
    found: Set[str] = set()
    skipped = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.If) and "TYPE_CHECKING" in ast.unparse(node.test):
            skipped.update(id(n) for n in ast.walk(node))
    for node in ast.walk(tree):
        if id(node) in skipped or not isinstance(node, ast.ImportFrom) or node.level != 1:
            continue
        if node.module:
            found.add(node.module.split(".")[0])
        else:
            found.update(alias.name for alias in node.names)
    return found


def graph() -> Dict[str, Set[str]]:
    modules = {p.stem: p for p in PACKAGE.glob("*.py") if p.stem != "__init__"}
    return {name: imported_modules(path) & set(modules) for name, path in modules.items()}


def circle(edges: Dict[str, Set[str]]) -> List[str]:
    """One circle of the graph, as the modules along it, or [] when there is none."""
    state: Dict[str, int] = {}  # 1 on the path, 2 done
    path: List[str] = []

    def visit(name: str) -> List[str]:
        state[name] = 1
        path.append(name)
        for after in sorted(edges[name]):
            if state.get(after) == 1:
                return path[path.index(after) :] + [after]
            if after not in state:
                found = visit(after)
                if found:
                    return found
        path.pop()
        state[name] = 2
        return []

    for name in sorted(edges):
        if name not in state:
            found = visit(name)
            if found:
                return found
    return []


def test_the_finder_sees_a_circle_and_a_lazy_import() -> None:
    assert circle({"a": {"b"}, "b": {"c"}, "c": {"a"}}) == ["a", "b", "c", "a"]
    assert circle({"a": {"b"}, "b": set()}) == []
    assert "card" in imported_modules(PACKAGE / "_many.py")


def test_the_package_imports_in_no_circle() -> None:
    edges = graph()
    assert "_pcapng" in edges and "card" in edges
    assert circle(edges) == []
    assert "card" not in edges["_pcapng"], "the capture writer takes a uri, not a Card"
