# Sourced by the test steps that run Windows programs: sets `wine64`, `wine32`
# (empty where 32-bit Wine cannot run here) and `wine_env` (the environment
# every run gets: no display, so a message box returns at once), and makes
# Wine's prefix once, before any program starts.
# shellcheck shell=bash
wine64=$(dpkg -L wine64 | grep -m1 '/wine64$')
# (32-bit Wine's loader is itself a 32-bit program: it starts or it does not.)
wine32=""
if dpkg -s wine32:i386 >/dev/null 2>&1; then
  wine32=$(dpkg -L wine32:i386 | grep -m1 '/wine/wine$')
  "$wine32" --version >/dev/null 2>&1 || wine32=""
fi
# shellcheck disable=SC2054
wine_env=(env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
"${wine_env[@]}" "$wine64" wineboot --init
