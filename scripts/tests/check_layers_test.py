#!/usr/bin/env python3
"""Tests of scripts/check_layers.py on the two fixture trees beside this file (layers/clean, and the planted tree:
the clean one with the files of layers/planted laid over it, one include and one link against the order and one type
defined twice) and on the header forms the type check reads."""
import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import check_layers  # noqa: E402

CLEAN = os.path.join(HERE, 'layers', 'clean')
PLANTED = None  # made by setUpModule


def setUpModule():
    global PLANTED, _planted_dir
    _planted_dir = tempfile.TemporaryDirectory()
    PLANTED = os.path.join(_planted_dir.name, 'planted')
    shutil.copytree(CLEAN, PLANTED)
    shutil.copytree(os.path.join(HERE, 'layers', 'planted'), PLANTED, dirs_exist_ok=True)


def tearDownModule():
    _planted_dir.cleanup()


class FixtureTrees(unittest.TestCase):
    def test_clean_tree_has_no_findings(self):
        # Its tests, its main.cpp, a forward declaration and a namespaced name of another header's type all pass.
        self.assertEqual(check_layers.check_includes(CLEAN), [])
        self.assertEqual(check_layers.check_types(CLEAN), [])

    def test_planted_include_and_link_are_found_where_they_stand(self):
        self.assertEqual(check_layers.check_includes(PLANTED), [
            'base/base.cpp:3: includes top/top.h: top sits above base',
            'base/extra/CMakeLists.txt:1: links zx_top: top sits above base/extra',
        ])

    def test_planted_second_definition_is_found(self):
        self.assertEqual(check_layers.check_types(PLANTED), [
            'top/top.h:6: defines Top in the global namespace, as base/extra/more.h:4 does',
        ])

    def test_exit_status_follows_the_findings(self):
        with contextlib.redirect_stdout(io.StringIO()) as out, contextlib.redirect_stderr(io.StringIO()):
            for check in ('includes', 'types'):
                with self.subTest(check=check):
                    self.assertEqual(check_layers.main(['check_layers.py', check, CLEAN]), 0)
                    self.assertEqual(check_layers.main(['check_layers.py', check, PLANTED]), 1)
            self.assertEqual(check_layers.main(['check_layers.py', 'nothing', CLEAN]), 2)
        self.assertIn('includes: 2 findings', out.getvalue())

    def test_a_tree_without_the_order_is_a_finding(self):
        with tempfile.TemporaryDirectory() as empty:
            self.assertEqual(check_layers.check_includes(empty), ['CMakeLists.txt:1: no ZX_FOLDERS list'])
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(check_layers.main(['check_layers.py', 'types', empty]), 1)


class GlobalTypes(unittest.TestCase):
    CASES = [
        ('struct', 'struct A {\n};', ['A']),
        ('class with base and final', 'class B final : public A {};', ['B']),
        ('enum class with base', 'enum class E : int { a };', ['E']),
        ('anonymous enum', 'enum : int { z };', []),
        ('forward declaration', 'struct F;', []),
        ('using', 'using U = int;', ['U']),
        ('typedef of a function pointer', 'typedef void (*Fn)(int);', ['Fn']),
        ('typedef of an unnamed struct', 'typedef struct { int a; } T;', ['T']),
        ('inside a namespace', 'namespace n { struct N {}; using M = int; }', []),
        ('inside an anonymous namespace', 'namespace { struct Hidden {}; }', []),
        ('inside extern "C"', 'extern "C" { struct C {}; }', ['C']),
        ('nested in a class', 'struct Outer { struct Inner {}; using X = int; };', ['Outer']),
        ('local to a function', 'void f() { struct Local {}; }', []),
        ('function returning a struct pointer', 'struct R* g() { return 0; }', []),
        ('template and its specialisation', 'template <typename T> struct Tm {};\ntemplate <> struct Tm<int> {};',
         ['Tm']),
        ('in a comment or a string', '// struct Said {};\nconst char* s = "struct Quoted {";', []),
        ('in a continued macro', '#define MAKE(x) \\\n    struct x {};\nstruct After {};', ['After']),
    ]

    def test_names_and_lines(self):
        for name, text, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual([n for n, _ in check_layers.global_types(text)], expected)
        # Lines count from the definition's brace, past comments and preprocessor lines.
        self.assertEqual(check_layers.global_types('// one\n#include "x.h"\n/* three\n */\nstruct L {};'),
                         [('L', 5)])


if __name__ == '__main__':
    unittest.main()
