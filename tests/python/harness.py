"""Runs a test command against an installed folvex package, or the README's
Python example as it is written.

    harness.py cmake-install BUILD_DIR -- CMD...
        cmake --install into a temporary prefix (library and package), then
        CMD with only that site directory on PYTHONPATH and no FOLVEX_LIBRARY.
    harness.py pip-install PYTHON PACKAGE_DIR LIBRARY -- CMD...
        pip install --no-build-isolation --no-index of a copy of PACKAGE_DIR
        into a temporary folder, then CMD with that folder on PYTHONPATH.
    harness.py install-option SOURCE_DIR
        configures SOURCE_DIR with FOLVEX_INSTALL_PYTHON ON and then OFF: a
        plain install of the python folder installs the package only when ON.
    harness.py readme README
        the shell line and the >>> session of the README's Python example,
        run from the README's folder; their output must be what it shows.
    harness.py readme-install README PYTHON
        the README's install into a virtual environment, its "$ " lines as
        they are written, with PYTHON as python3, in a copy of the README's
        folder (its build folder linked); each must succeed and the last must
        print what the README shows after it.
    harness.py skip REASON
        prints the reason a test cannot run here and exits 77.

The exit status is CMD's (77 means skipped), or 1 when a step before it fails.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
from typing import Dict, List, Optional, Tuple


def fail(message: str) -> int:
    """Prints message to stderr; returns the failing exit status."""
    print(f"harness: {message}", file=sys.stderr)
    return 1


def run_step(cmd: List[str], env: Optional[Dict[str, str]] = None,
             cwd: Optional[str] = None) -> bool:
    """True when cmd exits 0; its output is shown only when it fails."""
    done = subprocess.run(cmd, env=env, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"harness: {' '.join(cmd)} exited {done.returncode}\n{done.stdout}{done.stderr}",
              file=sys.stderr)
    return done.returncode == 0


def find_site(root: str) -> Optional[str]:
    """The folder below root that holds folvex/__init__.py, or None."""
    for top, dirs, files in os.walk(root):
        if os.path.basename(top) == "folvex" and "__init__.py" in files:
            return os.path.dirname(top)
    return None


def run_against(site: str, library: Optional[str], cmd: List[str], cwd: str) -> int:
    """Runs cmd from cwd with site alone on PYTHONPATH; FOLVEX_LIBRARY is
    library, or unset when None. The test suite checks the FOLVEX_EXPECT_*
    variables. Returns cmd's exit status."""
    env = dict(os.environ)
    env.pop("FOLVEX_LIBRARY", None)
    env["PYTHONPATH"] = site
    env["FOLVEX_EXPECT_SITE"] = site
    if library is not None:
        env["FOLVEX_LIBRARY"] = library
    return subprocess.run(cmd, env=env, cwd=cwd).returncode


def cmake_install(build: str, cmd: List[str]) -> int:
    """The cmake-install command; see the module's text."""
    with tempfile.TemporaryDirectory(prefix="folvex-py-") as work:
        prefix = os.path.join(work, "prefix")
        extras: List[List[str]] = [[], ["--component", "python"]]
        for extra in extras:
            if not run_step(["cmake", "--install", build, "--prefix", prefix] + extra):
                return fail("cmake --install failed")
        site = find_site(prefix)
        if site is None:
            return fail(f"no folvex package below {prefix}")
        for name in ("py.typed", "dask.py", "_installed.py"):
            if not os.path.isfile(os.path.join(site, "folvex", name)):
                return fail(f"not installed: folvex/{name}")
        staged = staged_library(build, work, os.path.relpath(site, prefix))
        if staged != "/opt/folvex/lib/libfolvex.so.1":
            return fail(f"a DESTDIR install records {staged!r}")
        os.environ["FOLVEX_EXPECT_LIBRARY"] = os.path.join(prefix, "lib", "libfolvex.so.1")
        return run_against(site, None, cmd, work)


def staged_library(build: str, work: str, sitedir: str) -> Optional[str]:
    """The library path that an install of the python component with
    DESTDIR=work/stage and prefix /opt/folvex records, or None when the
    package is not where it belongs below the staging folder."""
    env = dict(os.environ, DESTDIR=os.path.join(work, "stage"))
    if not run_step(["cmake", "--install", build, "--prefix", "/opt/folvex",
                     "--component", "python"], env=env):
        return None
    module = os.path.join(work, "stage", "opt", "folvex", sitedir, "folvex", "_installed.py")
    if not os.path.isfile(module):
        return None
    found: Dict[str, str] = {}
    exec(open(module, encoding="utf-8").read(), found)
    return found.get("LIBRARY")


def install_option(source: str) -> int:
    """The install-option command; see the module's text."""
    with tempfile.TemporaryDirectory(prefix="folvex-opt-") as work:
        build = os.path.join(work, "build")
        for on, want in (("ON", True), ("OFF", False)):
            prefix = os.path.join(work, "prefix-" + on)
            if not run_step(["cmake", "-S", source, "-B", build, "-DFOLVEX_TESTS=OFF",
                             "-DFOLVEX_INSTALL_PYTHON=" + on]):
                return fail("configure failed")
            if not run_step(["cmake", "-DCMAKE_INSTALL_PREFIX=" + prefix, "-P",
                             os.path.join(build, "python", "cmake_install.cmake")]):
                return fail("install failed")
            site = find_site(prefix) if os.path.isdir(prefix) else None
            if (site is not None) != want:
                return fail(f"FOLVEX_INSTALL_PYTHON={on}: package installed: {site}")
            if site and not os.path.isfile(os.path.join(site, "folvex", "_installed.py")):
                return fail("FOLVEX_INSTALL_PYTHON=ON: no folvex/_installed.py")
        print("1 passed, 0 failed")
        return 0


def pip_install(python: str, package: str, library: str, cmd: List[str]) -> int:
    """The pip-install command; see the module's text."""
    with tempfile.TemporaryDirectory(prefix="folvex-pip-") as work:
        # pip builds in the tree it is given: build a copy.
        src = os.path.join(work, "src")
        shutil.copytree(package, src, ignore=shutil.ignore_patterns(
            "__pycache__", "build", "*.egg-info"))
        site = os.path.join(work, "site")
        if not run_step([python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                         "--no-deps", "--target", site, src]):
            return fail("pip install failed")
        if not os.path.isfile(os.path.join(site, "folvex", "py.typed")):
            return fail("pip did not install folvex/py.typed")
        os.environ["FOLVEX_EXPECT_LIBRARY"] = library
        return run_against(site, library, cmd, work)


def readme_example(readme: str) -> Tuple[str, List[str], List[str]]:
    """The README's Python example: the shell line after its "$ " prompt,
    the statements after ">>> ", and the lines it shows as their output.
    Empty when the README has no such block."""
    command, statements, output = "", [], []
    for line in open(readme, encoding="utf-8").read().splitlines():
        text = line.strip()
        if not command:
            if line.startswith("    $ ") and text.endswith("python3"):
                command = text[2:]
            continue
        if not line.startswith("    "):
            if text:
                break
            continue
        if text.startswith(">>> "):
            statements.append(text[4:])
        else:
            output.append(text)
    return command, statements, output


def readme(readme_path: str) -> int:
    """The readme command; see the module's text. The shell line runs with
    -i added, which makes the interpreter read its input as it would at a
    terminal, and with no FOLVEX_LIBRARY or PYTHONPATH of the caller's."""
    command, statements, want = readme_example(readme_path)
    if not command or not statements:
        return fail(f"no Python example ('$ ... python3' then '>>> ') in {readme_path}")
    env = dict(os.environ)
    for name in ("FOLVEX_LIBRARY", "PYTHONPATH", "FOLVEX_EXPECT_SITE"):
        env.pop(name, None)
    done = subprocess.run(["bash", "-c", command + " -i"], input="\n".join(statements) + "\n",
                          env=env, cwd=os.path.dirname(os.path.abspath(readme_path)),
                          capture_output=True, text=True)
    got = done.stdout.splitlines()
    print(f"$ {command}\n" + "".join(f">>> {s}\n" for s in statements) + done.stdout)
    if got != want or done.returncode != 0:
        return fail(f"wanted {want}, got {got} (exit {done.returncode})\n{done.stderr}")
    print("1 passed, 0 failed")
    return 0


def readme_install_block(readme_path: str) -> Tuple[List[str], List[str]]:
    """The README's install into a virtual environment: the commands of the
    indented block whose first line is "$ python3 -m venv ...", and the
    lines it shows after the last of them. Empty when there is none."""
    commands: List[str] = []
    output: List[str] = []
    for line in open(readme_path, encoding="utf-8").read().splitlines():
        text = line.strip()
        if not commands:
            if line.startswith("    $ python3 -m venv "):
                commands.append(text[2:])
            continue
        if not line.startswith("    "):
            break
        if text.startswith("$ ") and not output:
            commands.append(text[2:])
        else:
            output.append(text)
    return commands, output


def readme_install(readme_path: str, python: str) -> int:
    """The readme-install command; see the module's text."""
    commands, want = readme_install_block(readme_path)
    if not commands:
        return fail(f"no '$ python3 -m venv' block in {readme_path}")
    top = os.path.dirname(os.path.abspath(readme_path))
    with tempfile.TemporaryDirectory(prefix="folvex-venv-") as work:
        clone = os.path.join(work, "clone")
        os.mkdir(clone)
        # pip builds in the tree it is given: the package and the example
        # are copied, the build is linked.
        shutil.copytree(os.path.join(top, "python"), os.path.join(clone, "python"),
                        ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
        shutil.copytree(os.path.join(top, "examples"), os.path.join(clone, "examples"))
        os.symlink(os.path.join(top, "build"), os.path.join(clone, "build"))
        bindir = os.path.join(work, "bin")
        os.mkdir(bindir)
        os.symlink(python, os.path.join(bindir, "python3"))
        env = dict(os.environ)
        for name in ("FOLVEX_LIBRARY", "PYTHONPATH", "FOLVEX_EXPECT_SITE", "PIP_INDEX_URL",
                     "VIRTUAL_ENV"):
            env.pop(name, None)
        env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
        got: List[str] = []
        for command in commands:
            print(f"$ {command}")
            done = subprocess.run(["bash", "-c", command], env=env, cwd=clone,
                                  capture_output=True, text=True)
            if done.returncode != 0:
                return fail(f"{command} exited {done.returncode}\n{done.stdout}{done.stderr}")
            got = done.stdout.splitlines()
        print("\n".join(got))
        if got != want:
            return fail(f"wanted {want}, got {got}")
    print("1 passed, 0 failed")
    return 0


def main(argv: List[str]) -> int:
    """Dispatches on the command word; returns the exit status."""
    cmd = argv[argv.index("--") + 1:] if "--" in argv else []
    args = argv[:argv.index("--")] if "--" in argv else argv
    if len(args) == 2 and args[0] == "cmake-install" and cmd:
        return cmake_install(args[1], cmd)
    if len(args) == 4 and args[0] == "pip-install" and cmd:
        return pip_install(args[1], args[2], args[3], cmd)
    if len(args) == 2 and args[0] == "install-option":
        return install_option(args[1])
    if len(args) == 2 and args[0] == "readme":
        return readme(args[1])
    if len(args) == 3 and args[0] == "readme-install":
        return readme_install(args[1], args[2])
    if len(args) == 2 and args[0] == "skip":
        print(f"skipped: {args[1]}")
        return 77
    return fail("usage: see the module's text")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
