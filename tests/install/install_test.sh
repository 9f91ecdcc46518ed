#!/usr/bin/env bash
# install_test.sh BUILD_DIR THIS_DIR SAMPLE_PDF
set -euo pipefail
build=$1
here=$2
sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in lib/libfolvex.so.1 lib/libfolvex.so include/folvex.h bin/folvex \
         lib/pkgconfig/folvex.pc lib/cmake/folvex/folvexConfig.cmake share/man/man1/folvex.1 \
         share/bash-completion/completions/folvex; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# pkg-config
if command -v pkg-config >/dev/null; then
    flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs folvex)
    cc "$here/consumer.c" $flags -o "$work/consumer-pc"
    LD_LIBRARY_PATH="$prefix/lib" "$work/consumer-pc" "$sample" | grep -q '"pages":2'
    # With a run path, as the README gives it, no LD_LIBRARY_PATH is needed.
    cc "$here/consumer.c" $flags -Wl,-rpath,"$prefix/lib" -o "$work/consumer-rpath"
    env -u LD_LIBRARY_PATH "$work/consumer-rpath" "$sample" | grep -q '"pages":2'
    echo "pkg-config consumer ok"
else
    echo "pkg-config is not installed: skipping that consumer"
fi

# find_package
mkdir -p "$work/src"
cp "$here/consumer.c" "$work/src/"
cat > "$work/src/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(folvex 1 REQUIRED)
add_executable(consumer consumer.c)
target_link_libraries(consumer PRIVATE folvex::folvex)
CM
cmake -S "$work/src" -B "$work/bld" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/bld" >/dev/null
"$work/bld/consumer" "$sample" | grep -q '"pages":2'
echo "find_package consumer ok"
# The installed tool finds the library installed beside it, through its run
# path, with nothing in the environment.
env -u LD_LIBRARY_PATH "$prefix/bin/folvex" --version
if command -v ldd >/dev/null; then
    env -u LD_LIBRARY_PATH ldd "$prefix/bin/folvex" | grep -q "libfolvex.so.1 => $prefix/bin/../lib/libfolvex.so.1 " \
        || { echo "the installed tool does not load $prefix/lib/libfolvex.so.1"; exit 1; }
fi
# The completion script loads and completes the commands.
bash -c "source '$prefix/share/bash-completion/completions/folvex' && COMP_WORDS=(folvex scr) \
    && COMP_CWORD=1 && _folvex && [ \"\${COMPREPLY[*]}\" = scrub ]" \
    || { echo "the completion script does not complete"; exit 1; }
echo "completion ok"
echo "1 passed, 0 failed"
