#!/usr/bin/env bash
# Runs the Windows binaries on 64-bit Wine, in a fresh prefix under build/wine, with one X server
# for the whole run. Each check prints "wine: ok NAME" or "wine: FAILED NAME: why"; the run ends
# with "N passed, N failed" and fails when any check did. A check's Wine output stays in
# build/wine/logs/NAME.log.
# Usage: tests/wine/run.sh   (after the Windows build and tests/wine's wine_checks target)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
root=$PWD
work=$root/build/wine
checks=$root/build/windows/x64/wine
logs=$work/logs

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
wine=$(command -v wine64 || command -v wine)

readonly service_key='HKLM\System\CurrentControlSet\Services\MERAVON_KZX8_USB'
readonly asio_key='HKLM\SOFTWARE\ASIO\KZX-8 USB ASIO driver'
readonly kernel_libraries=(ntoskrnl.exe hal.dll usbd.sys portcls.sys)

passed=0
failed=0
pass() {
    echo "wine: ok $1"
    passed=$((passed + 1))
}
fail() {
    echo "wine: FAILED $1: $2"
    failed=$((failed + 1))
}

# The Windows path of a file of this machine.
winpath() { echo "Z:${1//\//\\}"; }

# One Wine command, bounded in time; its output goes to the current check's log.
w() { timeout 60 "$wine" "$@"; }

# Waits for every Wine process of the prefix to end, and ends them if they do not.
settle() {
    timeout 60 wineserver -w || {
        echo "wine: wineserver did not settle; killing it"
        wineserver -k
    }
}

# run_check NAME FUNCTION: runs FUNCTION with its output in the check's log, with kernel debug
# output on, then lets the prefix settle so that the next check starts its own services.
run_check() {
    local log=$logs/$1.log
    (WINEDEBUG=+debugstr "$2") >"$log" 2>&1
    settle >>"$log" 2>&1
}

has_line() { grep -qF -- "$2" "$1"; }
reg_has() { w reg query "$1" /v "$2" >/dev/null 2>&1; }
reg_key_exists() { w reg query "$1" >/dev/null 2>&1; }

start_x_server() {
    local display_file=$work/display
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >"$logs/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [[ -s $display_file ]] && break
        sleep 0.1
    done
    [[ -s $display_file ]] || return 1
    DISPLAY=:$(cat "$display_file")
    export DISPLAY
}

stop_x_server() {
    [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null
    wait "${xvfb_pid:-}" 2>/dev/null
}

make_prefix() {
    # A server left by an interrupted run would keep the old prefix in use.
    wineserver -k 2>/dev/null
    rm -rf "$WINEPREFIX"
    timeout 180 "$wine" wineboot -i >"$logs/prefix.log" 2>&1 && settle >>"$logs/prefix.log" 2>&1
}

# --- The files themselves ---------------------------------------------------------------------

check_image() {
    local file=$1 name
    name=$(basename "$file")
    if ! "$work/pe_image" check "$file" "${kernel_libraries[@]}" >"$logs/image-$name.log"; then
        fail "image $name" "$(grep -m3 WRONG "$logs/image-$name.log" | tr '\n' ';')"
        return
    fi
    # With nothing to run, the constructor list holds only its two end markers.
    local first last
    read -r first last < <(x86_64-w64-mingw32-nm "$file" |
        awk '$3 == "__CTOR_LIST__" { c = $1 } $3 == "__DTOR_LIST__" { d = $1 }
             END { print c, d }')
    if [[ -z $first || -z $last ]] || (($((16#$last - 16#$first)) != 16)); then
        fail "image $name" "static constructors (list from $first to $last)"
        return
    fi
    pass "image $name"
}

# Every object of a driver is compiled with the stack limit, which -Werror makes a hard one.
check_stack_limit() {
    local driver=$1 database=$root/build/windows/x64/compile_commands.json
    local objects limited
    objects=$(grep -c "\"command\": .* -o [^ ]*/$driver.dir/" "$database")
    limited=$(grep -c "\"command\": .* -Wstack-usage=4000 .* -o [^ ]*/$driver.dir/" "$database")
    if ((objects > 0 && objects == limited)); then
        pass "stack limit $driver"
    else
        fail "stack limit $driver" "$limited of $objects objects compiled with -Wstack-usage=4000"
    fi
}

# --- The kernel driver as a service -----------------------------------------------------------

usb_driver_file=$root/build/windows/mekzx8_usb.sys

load_and_unload() { # FILE
    w sc create MERAVON_KZX8_USB type= kernel binpath= "$(winpath "$1")"
    w sc start MERAVON_KZX8_USB
    w sc stop MERAVON_KZX8_USB
}

scenario_service() {
    w sc create MERAVON_KZX8_USB type= kernel binpath= "$(winpath "$usb_driver_file")"
    # An installation makes the parameter keys; the driver only writes into them.
    w reg add "$service_key\\Parameters\\MME" /f
    w sc start MERAVON_KZX8_USB
    w sc stop MERAVON_KZX8_USB
    for key in "$service_key" "$service_key\\Parameters" "$service_key\\Parameters\\MME"; do
        reg_has "$key" Check && echo "check-value: $key"
    done
    w sc delete MERAVON_KZX8_USB
}

check_service() {
    run_check service scenario_service
    local log=$logs/service.log
    local banner="YV-LOAD KZX-8 USB ASIO driver (USB) v2.9.53.0 built:"
    if ! has_line "$log" "$banner"; then
        fail service "no load banner"
    elif ! has_line "$log" "UNLOAD KZX-8 USB ASIO driver (USB) v2.9.53.0 built:"; then
        fail service "no unload banner"
    elif (($(grep -c '^check-value:' "$log") != 3)); then
        fail service "\"Check\" not in all three keys: $(grep '^check-value:' "$log" | tr '\n' ' ')"
    else
        pass service
    fi
}

scenario_setup_active() {
    w sc create MERAVON_KZX8_USB type= kernel binpath= "$(winpath "$usb_driver_file")"
    w reg add "$service_key" /v DRIVERSETUPACTIVE /t REG_DWORD /d 1 /f
    w reg add "$service_key\\Parameters\\Device_0\\Mixer\\Inputs" /v Gain /t REG_DWORD /d 7 /f
    w reg add "$service_key\\Parameters\\Device_1" /v Rate /t REG_DWORD /d 48000 /f
    reg_key_exists "$service_key\\Parameters\\Device_0\\Mixer\\Inputs" && echo "tree: made"
    w sc start MERAVON_KZX8_USB
    w sc stop MERAVON_KZX8_USB
    for key in Device_0 Device_1; do
        reg_key_exists "$service_key\\Parameters\\$key" && echo "tree: $key left"
    done
    reg_has "$service_key" Check && echo "check-value: service key"
    reg_has "$service_key" DRIVERSETUPACTIVE && echo "flag: kept"
    w sc delete MERAVON_KZX8_USB
}

check_setup_active() {
    run_check setup-active scenario_setup_active
    local log=$logs/setup-active.log
    if ! has_line "$log" "tree: made"; then
        fail setup-active "could not make the Parameters tree"
    elif grep -q '^tree: .* left' "$log"; then
        fail setup-active "$(grep '^tree: .* left' "$log" | tr '\n' ' ')"
    elif ! has_line "$log" "check-value: service key" || ! has_line "$log" "flag: kept"; then
        fail setup-active "\"Check\" or the flag missing from the service key"
    else
        pass setup-active
    fi
}

readonly new_name="Studio Desk KZX"

scenario_renamed() {
    local copy=$work/renamed/mekzx8_usb.sys
    mkdir -p "$work/renamed"
    "$work/pe_image" rename "$usb_driver_file" "$copy" "$new_name" || return
    "$work/pe_image" check "$copy" "${kernel_libraries[@]}" | grep checksum
    load_and_unload "$copy"
    w sc delete MERAVON_KZX8_USB
}

check_renamed() {
    run_check renamed scenario_renamed
    local log=$logs/renamed.log
    if ! has_line "$log" "checksum: ok"; then
        fail renamed "the renamed copy has no valid checksum"
    elif ! has_line "$log" "YV-LOAD $new_name (USB) v2.9.53.0" ||
        ! has_line "$log" "UNLOAD $new_name (USB) v2.9.53.0"; then
        fail renamed "the banners do not show '$new_name'"
    else
        pass renamed
    fi
}

scenario_guard() {
    w sc create KXGUARDCHECK type= kernel binpath= "$(winpath "$checks/kx_guard_check.sys")"
    w sc start KXGUARDCHECK
    w sc stop KXGUARDCHECK
    w sc delete KXGUARDCHECK
}

check_guard() {
    run_check guard scenario_guard
    local log=$logs/guard.log
    local cases=("null write: ok (guard reported failure)" "null read: ok (guard reported failure)"
        "divide by zero: ok (guard reported failure)" "clean step: ok (guard reported success)")
    for line in "${cases[@]}"; do
        has_line "$log" "KXGUARD $line" || {
            fail guard "missing 'KXGUARD $line': $(grep -o 'KXGUARD [^:]*: WRONG.*' "$log" | tr '\n' ' ')"
            return
        }
    done
    has_line "$log" "KXGUARD unloaded" || {
        fail guard "the check driver did not unload"
        return
    }
    pass guard
}

# --- The ASIO driver, built as a 64-bit library -----------------------------------------------

asio_library=$checks/asio64/mekzx8_x86.dll

scenario_asio() {
    w regsvr32 /s "$(winpath "$asio_library")" && echo "asio: registered"
    reg_has "$asio_key" CLSID && echo "asio: entry made"
    w "$(winpath "$checks/kx_asio_host.exe")"
    echo "asio: host exit $?"
    w regsvr32 /u /s "$(winpath "$asio_library")" && echo "asio: unregistered"
    reg_key_exists "$asio_key" && echo "asio: entry left"
    reg_key_exists "HKCR\\CLSID\\{9F6B05A7-C551-41C8-BE8F-8A51F194A401}" && echo "asio: class left"
}

check_asio() {
    run_check asio scenario_asio
    local log=$logs/asio.log
    if ! has_line "$log" "asio: registered" || ! has_line "$log" "asio: entry made"; then
        fail asio "regsvr32 did not register the driver"
    elif ! has_line "$log" "asio: host exit 0"; then
        fail asio "the host saw wrong answers: $(grep -o 'asio-host: [^:]*: WRONG.*' "$log" |
            tr '\n' ';')"
    elif ! has_line "$log" "asio: unregistered"; then
        fail asio "regsvr32 /u failed"
    elif has_line "$log" "asio: entry left" || has_line "$log" "asio: class left"; then
        fail asio "unregistration left keys behind"
    else
        pass asio
    fi
}

# --- The control panel against the kernel driver on a simulated machine ----------------------

bridge_server=$root/build/debug/kx_bridge_server
pictures=$root/build/screenshots
readonly panel_pictures=(panel-usb.png panel-asio.png panel-credits.png panel-controls.png)

# Stops the server if it is still there; it normally ends by itself when the host finishes.
stop_bridge_server() {
    [[ -n ${bridge_pid:-} ]] || return 0
    if ! timeout 60 tail --pid="$bridge_pid" -f /dev/null; then
        echo "wine: the bridge server did not end; stopping it"
        kill "$bridge_pid" 2>/dev/null
    fi
    wait "$bridge_pid"
    bridge_status=$?
    bridge_pid=
}

start_bridge_server() {
    local port_file=$work/bridge-port
    rm -f "$port_file"
    timeout 240 "$bridge_server" "$port_file" >"$logs/bridge-server.log" 2>&1 &
    bridge_pid=$!
    for _ in $(seq 300); do
        [[ -s $port_file ]] && break
        kill -0 "$bridge_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -s $port_file ]] && bridge_port=$(cat "$port_file")
}

scenario_panel() {
    rm -rf "$pictures"
    mkdir -p "$pictures"
    timeout 120 "$wine" "$(winpath "$checks/kx_panel_host.exe")" "$bridge_port" \
        "$(winpath "$asio_library")" "$(winpath "$pictures")"
    echo "panel: host exit $?"
}

has_pictures() {
    for picture in "${panel_pictures[@]}"; do
        [[ $(head -c 8 "$pictures/$picture" 2>/dev/null | od -An -tx1 | tr -d ' \n') == \
            89504e470d0a1a0a ]] || return 1
    done
}

check_panel() {
    local log=$logs/panel.log server_log=$logs/bridge-server.log
    bridge_status=
    if [[ ! -x $bridge_server ]]; then
        fail panel "$bridge_server is not built"
        return
    fi
    if ! start_bridge_server; then
        stop_bridge_server
        fail panel "the bridge server did not start: $(grep -m2 FAILED "$server_log" | tr '\n' ' ')"
        return
    fi
    run_check panel scenario_panel
    stop_bridge_server
    if ! has_line "$log" "panel: host exit 0"; then
        fail panel "$(grep -o 'panel-host: [^:]*: WRONG.*' "$log" | tr '\n' ';')$(grep -m1 'panel: host exit' "$log")"
    elif ((bridge_status != 0)); then
        fail panel "the bridge server ended with $bridge_status: $(grep FAILED "$server_log" | tr '\n' ' ')"
    elif ! has_line "$server_log" "rate set: endpoint 0x01 48000 Hz" ||
        ! has_line "$server_log" "rate set: endpoint 0x82 48000 Hz"; then
        fail panel "the class model's endpoints were not set to the chosen 48000 Hz"
    elif ! grep -q '^bridge: volume changed: ' "$server_log"; then
        fail panel "the slider's volume did not reach the class model"
    elif ! has_pictures; then
        fail panel "not every tab's picture is in $pictures"
    else
        pass panel
    fi
}

# --- The run ----------------------------------------------------------------------------------

rm -rf "$logs" "$work/renamed"
mkdir -p "$logs"
# An interrupted run leaves no server behind.
trap '[[ -n ${bridge_pid:-} ]] && kill "$bridge_pid" 2>/dev/null' EXIT
g++ -std=c++20 -O1 -Wall -Wextra -Werror -o "$work/pe_image" tests/wine/pe_image.cpp || exit 1

drivers=(mekzx8_usb)
[[ -f midi/CMakeLists.txt ]] && drivers+=(mekzx8_midi)
for driver in "${drivers[@]}"; do
    if [[ -f $root/build/windows/$driver.sys ]]; then
        check_image "$root/build/windows/$driver.sys"
        check_stack_limit "$driver"
    else
        fail "image $driver.sys" "not built"
    fi
done

if ! start_x_server; then
    fail "X server" "Xvfb did not start (see $logs/xvfb.log)"
elif ! make_prefix; then
    fail prefix "wineboot failed (see $logs/prefix.log)"
else
    check_service
    check_setup_active
    check_renamed
    check_guard
    check_asio
    check_panel
fi
settle >/dev/null 2>&1
stop_x_server

echo "wine: $passed passed, $failed failed"
((failed == 0))
