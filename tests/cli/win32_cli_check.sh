#!/bin/sh
# The Windows quorvel-cli under wine, checked by exit code and output.
#   win32_cli_check.sh help WINE_RUN QUORVEL_CLI_EXE
#       the help of the program and of an action, and the usage errors of the Windows build
#   win32_cli_check.sh port WINE_RUN QUORVEL_CLI_EXE
#       runs on COM3, where the simulated module serves with finger 1 placed and lifted
#   win32_cli_check.sh station WINE_RUN QUORVEL_CLI_EXE NATIVE_QUORVEL_CLI
#       a station of one slot, COM3, checks its unit, records it in its SQLite file, and the native
#       console reads the file's yields; a server is refused with the way round
#   win32_cli_check.sh image WINE_RUN QUORVEL_CLI_EXE NATIVE_QUORVEL_CLI
#       the first image of a fresh module on COM3, through a port left with XON/XOFF and hardware
#       flow control on, byte for byte as the native console gets it from its own simulated module
mode=$1 wine_run=$2 cli=$3 native_cli=${4:-}
failed=0
output_file=$(mktemp)

expect() {  # expect CODE TEXT ARGS...: the exit code, and a text that the output holds
    code=$1 text=$2
    shift 2
    "$wine_run" "$cli" "$@" >"$output_file" 2>&1 </dev/null
    status=$?
    if [ "$status" != "$code" ] || ! tr -d '\r' <"$output_file" | grep -qF -- "$text"; then
        echo "FAILED: quorvel-cli $*: exit $status (expected $code), output:"
        cat "$output_file"
        failed=1
    else
        echo "ok: quorvel-cli $*"
    fi
}

case "$mode" in
station)
    records=$(mktemp -d)
    expect 0 "1 PASS, 0 FAIL, 0 ERROR" station 3 --slot 100 --units 1 --station bench-w \
        --records "Z:$records/station.db"
    if "$native_cli" records --db "$records/station.db" >"$output_file" 2>&1 &&
        grep -qF "first-pass yield: 100.0 % (1 of 1 units)" "$output_file"; then
        echo "ok: the Windows station's file read on Linux"
    else
        echo "FAILED: the Windows station's file read on Linux:"
        cat "$output_file"
        failed=1
    fi
    expect 2 "records import on Linux" station 3 --slot 100 --db postgresql://line@db/records
    rm -rf "$records"
    ;;
help)
    expect 0 "Usage: quorvel-cli [OPTIONS] ACTION" --help
    expect 0 "Usage: quorvel-cli enroll" enroll --help
    expect 2 "available on Linux only" --simulate enroll --slot 5
    expect 2 "port 256 is out of range 1..255" --port 256 handshake
    expect 2 "slot -1 is out of range 0..65535" --port 3 delete --slot -1
    ;;
port)
    expect 0 "logged in with the all-zero password" --port 3 handshake
    # The worker reads the slot from the console's own slot field: identify finds it there.
    expect 0 "enrolled at slot 7" --port 3 enroll --slot 7
    expect 0 '"slot":7' --port 'COM3' --json identify
    expect 0 ": match" --port '\\.\COM3' verify --slot 7
    expect 1 "refused LoadTemplate with confirmation code 0x0A" --port 3 verify --slot 8
    # USB adapters often sit above COM16: the console opens every COM number the system has.
    ln -sf "$(readlink "$QUORVEL_WINEPREFIX/dosdevices/com3")" "$QUORVEL_WINEPREFIX/dosdevices/com255"
    expect 0 "logged in with the all-zero password" --port COM255 handshake
    rm -f "$QUORVEL_WINEPREFIX/dosdevices/com255"
    # The system's own reason stands beside the advice.
    expect 4 "COM5 does not exist on this machine (" --port 5 handshake
    ln -sf /dev/null "$QUORVEL_WINEPREFIX/dosdevices/com4"
    expect 4 "COM4: not a serial device (" --port 4 handshake
    rm -f "$QUORVEL_WINEPREFIX/dosdevices/com4"
    # The library: the whole of it listed, then a backup whose checksums the system's sha256sum
    # confirms, and a restore that finds the slot taken.
    expect 0 "1 occupied of slots 0-999: 7" --port 3 list
    backup_dir=$(mktemp -d)
    expect 0 "saved 1 template (slot 7)" --port 3 backup "Z:$backup_dir"
    sum=$(sha256sum "$backup_dir/slot-00007.tpl" | cut -d' ' -f1)
    if [ "$(stat -c %s "$backup_dir/slot-00007.tpl")" = 512 ] &&
        grep -q "\"sha256\": \"$sum\"" "$backup_dir/manifest.json"; then
        echo "ok: the backup's checksum is the file's"
    else
        echo "FAILED: the backup's manifest does not hold the file's checksum $sum"
        cat "$backup_dir/manifest.json"
        failed=1
    fi
    expect 1 "slot 7 holds a template already" --port 3 restore "Z:$backup_dir"
    # Folder names beyond the ANSI code page: each reaches the disk as written, through the wide
    # calls, and restores; --force replaces the backup whole.
    for name in "备份" "Mess€"; do
        expect 0 "saved 1 template (slot 7)" --port 3 backup "Z:$backup_dir/$name"
        if [ -f "$backup_dir/$name/manifest.json" ] && [ -f "$backup_dir/$name/slot-00007.tpl" ]; then
            echo "ok: the folder $name holds the backup"
        else
            echo "FAILED: no backup in the folder $name:"
            ls -la "$backup_dir"
            failed=1
        fi
        expect 0 "saved 1 template (slot 7)" --port 3 backup "Z:$backup_dir/$name" --force
        expect 1 "slot 7 holds a template already" --port 3 restore "Z:$backup_dir/$name"
        # In a console (a terminal here) the program hands its text over as wide characters, so
        # the folder's name reads as written whatever the console's code page.
        # (a wide one, so that the console does not wrap the line inside the name).
        script -qec "stty cols 500; '$wine_run' '$cli' --port 3 backup 'Z:$backup_dir/$name' --force" /dev/null \
            </dev/null >"$output_file" 2>&1
        if tr -d '\r' <"$output_file" | grep -qF "$name, each read twice and alike"; then
            echo "ok: a console shows the folder $name as written"
        else
            echo "FAILED: a console did not show the folder $name as written:"
            cat -v "$output_file"
            failed=1
        fi
    done
    # Windows puts a new backup in place by two renames, the old folder aside and the new one in.
    # A run stopped between them leaves the folder missing and the previous backup whole beside
    # it, as here: the next run puts it back, says so, and goes on.
    mv "$backup_dir/Mess€" "$backup_dir/.Mess€.quorvel-old"
    expect 1 "slot 7 holds a template already" --port 3 restore "Z:$backup_dir/Mess€"
    if tr -d '\r' <"$output_file" | grep -qF "; it is back in Z:" &&
        [ -f "$backup_dir/Mess€/slot-00007.tpl" ]; then
        echo "ok: the backup set aside is back in Mess€"
    else
        echo "FAILED: the backup set aside was not put back in Mess€:"
        ls -la "$backup_dir"
        failed=1
    fi
    # A folder made again by hand while the previous backup lies aside: that backup is the only
    # copy, and no run removes it, --force or not.
    mv "$backup_dir/Mess€" "$backup_dir/.Mess€.quorvel-old"
    mkdir "$backup_dir/Mess€"
    expect 2 "lies set aside in Z:" --port 3 backup "Z:$backup_dir/Mess€" --force
    if [ -f "$backup_dir/.Mess€.quorvel-old/slot-00007.tpl" ]; then
        echo "ok: the backup set aside stays while Mess€ is a folder made by hand"
    else
        echo "FAILED: the backup set aside was removed:"
        ls -la "$backup_dir"
        failed=1
    fi
    rmdir "$backup_dir/Mess€"
    mv "$backup_dir/.Mess€.quorvel-old" "$backup_dir/Mess€"
    # One run's paths, as Windows names them: a capture inside the folder the backup replaces.
    expect 2 "which the run replaces whole" --port 3 --pcap "Z:$backup_dir/Mess€/s.pcapng" backup "Z:$backup_dir/Mess€" --force
    expect 0 "saved 1 template (slot 7)" --port 3 backup "Z:$backup_dir/Mess€" --force
    if [ "$(ls -A "$backup_dir" | grep -c quorvel)" != 0 ]; then
        echo "FAILED: a temporary folder stayed beside the backups:"
        ls -la "$backup_dir"
        failed=1
    fi
    rm -rf "$backup_dir"
    # The run's own session in a capture that Wireshark reads with the dissector (as an ordinary
    # user when this runs as root); a folder in its place is refused.
    capture_dir=$(mktemp -d)
    chmod 755 "$capture_dir"
    expect 0 "logged in with the all-zero password" --port 3 --pcap "Z:$capture_dir/session.pcapng" handshake
    cp "$QUORVEL_DISSECTOR" "$capture_dir/quorvel.lua"
    chmod 644 "$capture_dir/quorvel.lua"
    as_user=""
    if [ "$(id -u)" = 0 ]; then
        as_user="runuser -u quorvel-test --"
        id quorvel-test >/dev/null 2>&1 || as_user="runuser -u nobody --"
    fi
    commands=$($as_user tshark -n -X "lua_script:$capture_dir/quorvel.lua" -r - -T fields \
        -e quorvel.direction -e quorvel.command -e quorvel.code <"$capture_dir/session.pcapng" 2>&1)
    if printf '%s\n' "$commands" | grep -qP '^host to module\tVerifyPassword\t$' &&
        printf '%s\n' "$commands" | grep -qP '^module to host\tVerifyPassword\t0x00$'; then
        echo "ok: the capture reads in tshark with the dissector"
    else
        echo "FAILED: tshark did not read the Windows program's capture:"
        printf '%s\n' "$commands"
        failed=1
    fi
    expect 2 "it is a folder" --port 3 --pcap "Z:$capture_dir" handshake
    rm -rf "$capture_dir"
    # The tap stands between two ports: a host port that is not there, or the module's own.
    expect 4 "the host's port cannot be opened: COM4 does not exist on this machine" --port 3 tap --link COM4
    expect 2 "--link and --port name the same port, COM3" --port 3 tap --link 3
    # What wine lists depends on the host's devices (its COM1 is /dev/ttyS0, if any), not on the
    # prefix's own COM3 link: the list is checked for its form.
    expect 0 '"ports":[' --json ports
    ;;
image)
    # As a terminal program leaves it (stty ixon ixoff crtscts): the image's XON (11) and XOFF
    # (13) bytes would be taken as flow control by a port that keeps these settings.
    device=$(readlink "$QUORVEL_WINEPREFIX/dosdevices/com3")
    if ! stty -F "$device" ixon ixoff crtscts; then
        echo "FAILED: the flow control could not be left on $device"
        failed=1
    fi
    work=$(mktemp -d)
    expect 0 "image of 256 x 288 saved to" --port 3 image --raw "Z:$work/wine.raw"
    "$native_cli" --simulate --finger 1 --quiet image --raw "$work/native.raw" >/dev/null
    xon=$(od -An -v -tx1 "$work/native.raw" | tr -s ' ' '\n' | grep -c '^11$')
    xoff=$(od -An -v -tx1 "$work/native.raw" | tr -s ' ' '\n' | grep -c '^13$')
    if [ "$xon" -lt 10 ] || [ "$xoff" -lt 10 ]; then
        echo "FAILED: the image holds $xon XON and $xoff XOFF bytes, too few to tell"
        failed=1
    elif cmp -s "$work/wine.raw" "$work/native.raw"; then
        echo "ok: the image, with $xon XON and $xoff XOFF bytes, arrived byte for byte"
    else
        echo "FAILED: the image arrived changed: $(cmp "$work/wine.raw" "$work/native.raw" 2>&1)"
        failed=1
    fi
    rm -rf "$work"
    ;;
*)
    echo "win32_cli_check.sh: unknown mode $mode"
    failed=1
    ;;
esac
rm -f "$output_file"
exit $failed
