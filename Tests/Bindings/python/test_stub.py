"""The type stub kvornxml/_native.pyi, written at build time from the type library: it must
describe what the module has, member for member, with the written-back results."""

import ast
import pathlib

import pytest

import kvornxml
from kvornxml import _native


@pytest.fixture(scope="module")
def stub():
    path = pathlib.Path(_native.__file__).with_name("_native.pyi")
    return ast.parse(path.read_text(encoding="utf-8"))


def classes(tree):
    return {c.name: c for c in tree.body if isinstance(c, ast.ClassDef)}


def members(cls):
    return {f.name: f for f in cls.body if isinstance(f, ast.FunctionDef)}


def test_every_member_of_the_type_library_is_in_the_stub(stub):
    declared = members(classes(stub)["KvornXml"])
    library = {m["name"] for m in kvornxml._type_library()["interfaces"]["_KvornXml"]}
    assert library <= set(declared)
    assert len(library) == 48


@pytest.mark.parametrize("name", ["KvornXml", "Node", "NodeList", "NamedNodeMap", "Dispatch"])
def test_the_stub_declares_only_what_the_class_has(stub, name):
    runtime = getattr(kvornxml, name)
    for member in members(classes(stub)[name]):
        if name == "Dispatch" and member in ("__getattr__", "__setattr__"):
            continue
        assert hasattr(runtime, member), "%s.%s" % (name, member)


def test_constants_are_declared(stub):
    names = {t.target.id for t in stub.body if isinstance(t, ast.AnnAssign)}
    runtime = {n for n in dir(_native) if not n.startswith("_")
               and isinstance(getattr(_native, n), (int, str))}
    assert names == runtime


def test_results_written_back_and_properties(stub):
    km = members(classes(stub)["KvornXml"])
    assert ast.unparse(km["ExtractMRS"].returns) == "tuple[KvornXml, str]"
    assert ast.unparse(km["Query"].returns) == "str"
    assert ast.unparse(km["QueryDte"].returns) == "datetime.datetime"
    assert [a.arg for a in km["Generate"].args.args] == ["self", "strTag", "strContent", "bForce"]
    assert len(km["Generate"].args.defaults) == 1
    # Delete: with the tag the written path is returned, without it nothing.
    overloads = [f for f in classes(stub)["KvornXml"].body
                 if isinstance(f, ast.FunctionDef) and f.name == "Delete"]
    assert [ast.unparse(f.returns) for f in overloads] == ["None", "str"]
    decorated = {f.name for f in classes(stub)["KvornXml"].body if isinstance(f, ast.FunctionDef)
                 and any(ast.unparse(d) == "property" for d in f.decorator_list)}
    assert decorated == {"XML", "TagsCount"}
    assert ast.get_docstring(km["PrettyXML"]) == kvornxml.KvornXml.PrettyXML.__doc__.split(
        "\n\n", 1)[1].strip()
