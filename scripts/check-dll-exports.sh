#!/bin/sh
# Checks the export table of the Windows DLL: every member of UtilsPolygon::LibraryOpenGL is there,
# and nothing else of ours, apart from the C interface's functions (utilspolygon_*), is exported.
# Usage: scripts/check-dll-exports.sh build-windows/libutilspolygon.dll
set -eu

dll=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
cxxfilt=${CXXFILT:-x86_64-w64-mingw32-c++filt}

# The name table follows "[Ordinal/Name Pointer] Table": lines "[   n] name".
names=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p')
[ -n "$names" ] || { echo "$dll exports nothing" >&2; exit 1; }
echo "$names" | "$cxxfilt" | sed 's/^/  /'

status=0
for member in 'LibraryOpenGL::LibraryOpenGL()' 'LibraryOpenGL::~LibraryOpenGL()' \
    'LibraryOpenGL::GetCountTriangles_ASCII(' 'LibraryOpenGL::GetArray_ASCII(' 'LibraryOpenGL::GetArray(' \
    'LibraryOpenGL::GetCountTriangles_OBJ(' 'LibraryOpenGL::GetArray_OBJ(' 'LibraryOpenGL::FindPlanes('; do
    echo "$names" | "$cxxfilt" | grep -qF "UtilsPolygon::$member" || { echo "missing export: $member" >&2; status=1; }
done
unexpected=$(echo "$names" | "$cxxfilt" | grep -v '^UtilsPolygon::LibraryOpenGL::' | grep -v '^utilspolygon_' || true)
if [ -n "$unexpected" ]; then
    echo "unexpected exports:" >&2
    echo "$unexpected" >&2
    status=1
fi
[ $status -eq 0 ] && echo "$dll: exports LibraryOpenGL's members$(echo "$names" | grep -q '^utilspolygon_' && echo ' and the C interface') only"
exit $status
