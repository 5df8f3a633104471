#!/usr/bin/env bash
# Checks the include rules of the source folders:
#   - a folder includes only its own headers and those of the folders below it
#     (platform <- util <- formats <- net <- download, stats; formats <- ui <- setup);
#   - inside setup/, likewise between its sub-folders (startup, package <- run
#     <- reporting, render <- install <- local, uninstall <- dialog <- program),
#     so only dialog/ and program/ see the main dialog's header;
#   - neither table has a circle (each is a strict order);
#   - a platform area's detail/ headers are included only inside that area;
#   - no system header of the host (POSIX, Linux, X11) outside platform/.
# Prints every offending line and exits 1 when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [platform]="platform"
  [util]="platform util"
  [formats]="platform util formats"
  [net]="platform util formats net"
  [download]="platform util formats net download"
  [stats]="platform util formats net stats"
  [ui]="platform util formats ui"
  [setup]="platform util formats net download stats ui setup resources"
  [resources]="platform resources"
)
# setup's sub-folders, each with those it may include. A new sub-folder must
# be added here before its files are accepted.
declare -A setup_allowed=(
  [startup]="startup"
  [package]="package"
  [run]="run package startup"
  [reporting]="reporting run package startup"
  [render]="render run startup"
  [install]="install reporting run package startup"
  [local]="local install reporting run package startup"
  [uninstall]="uninstall install run package startup"
  [dialog]="dialog local uninstall install render reporting run package startup"
  [program]="program dialog local uninstall install render reporting run package startup"
)
# Known exceptions, one "file:included header" each (none today).
exceptions=()
is_exception() {
  local entry
  for entry in "${exceptions[@]}"; do [ "$entry" = "$1" ] && return 0; done
  return 1
}
host_headers='<(unistd|fcntl|dirent|dlfcn|poll|pthread|spawn|signal|iconv|pwd|termios|sys/[a-z_]+|X11/[A-Za-z_]+|linux/[a-z_]+)\.h>'

failed=0
# A table with a circle (a folder that may include one that may include it)
# is no order: tsort names the folders on the circle.
no_circle() {
  local -n table=$1
  local folder permitted pairs=""
  for folder in "${!table[@]}"; do
    for permitted in ${table[$folder]}; do pairs+="$permitted $folder"$'\n'; done
  done
  if ! tsort <<<"$pairs" >/dev/null 2>"${TMPDIR:-/tmp}/check-layers.$$"; then
    echo "circle in $1: $(grep -v '^tsort: -: input contains a loop:' "${TMPDIR:-/tmp}/check-layers.$$" | sed 's/^tsort: //' | tr '\n' ' ')"
    failed=1
  fi
  rm -f "${TMPDIR:-/tmp}/check-layers.$$"
}
no_circle allowed
no_circle setup_allowed

for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    file="${line%%:*}"
    included="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")"
    top="${included%%/*}"
    [ "$top" = "$included" ] && continue  # a header beside the file
    [ -n "${allowed[$top]+known}" ] || continue  # not one of ours (the archiver's sources)
    is_exception "$file:$included" && continue
    ok=0
    for permitted in ${allowed[$folder]}; do
      [ "$top" = "$permitted" ] && ok=1
    done
    if [ $ok -eq 0 ]; then
      echo "layering: $line"
      failed=1
    fi
    if [[ "$included" == platform/*/detail/* ]]; then
      area="$(cut -d/ -f2 <<<"$included")"
      if [[ "$file" != platform/"$area"/* ]]; then
        echo "private header: $line"
        failed=1
      fi
    fi
  done < <(grep -rnE '^\s*#\s*include\s+"' --include='*.h' --include='*.cpp' "$folder")
  if [ "$folder" = setup ]; then
    while IFS= read -r line; do
      file="${line%%:*}"
      sub="$(cut -d/ -f2 <<<"$file")"
      included="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")"
      [[ "$included" == setup/*/* ]] || continue
      target="$(cut -d/ -f2 <<<"$included")"
      is_exception "$file:$included" && continue
      if [ -z "${setup_allowed[$sub]+known}" ]; then
        echo "setup layering: $file is in setup/$sub/, which the table does not know"
        failed=1
        continue
      fi
      ok=0
      for permitted in ${setup_allowed[$sub]}; do
        [ "$target" = "$permitted" ] && ok=1
      done
      if [ $ok -eq 0 ]; then
        echo "setup layering: $line"
        failed=1
      fi
    done < <(grep -rnE '^\s*#\s*include\s+"setup/' --include='*.h' --include='*.cpp' setup)
  fi
  if [ "$folder" != platform ]; then
    while IFS= read -r line; do
      echo "host header outside platform/: $line"
      failed=1
    done < <(grep -rnE "^\s*#\s*include\s+$host_headers" --include='*.h' --include='*.cpp' "$folder")
  fi
done
if [ $failed -eq 0 ]; then echo "layering: ok"; fi
exit $failed
