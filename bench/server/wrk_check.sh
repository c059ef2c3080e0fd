# Sourced by the load scripts. A load run only counts when every reply was a 2xx and no socket
# failed: a fast run of errors measures the error path, not the server.
#   wrk_check REPORT NAME   exits the script (status 1) with wrk's report when the run failed
wrk_check() {
    local report=$1 name=$2 requests
    requests=$(awk '/requests in/ { print $1 }' "$report" 2>/dev/null)
    if [ ! -s "$report" ] || [ -z "$requests" ] || [ "$requests" = 0 ]; then
        echo "load run '$name' FAILED: no requests completed" >&2
        cat "$report" >&2 2>/dev/null || true
        exit 1
    fi
    if grep -qE 'Non-2xx or 3xx responses|Socket errors|Unexpected replies' "$report"; then
        echo "load run '$name' FAILED: $(grep -E 'Non-2xx|Socket errors|Unexpected replies' "$report" | tr -s ' ' | tr '\n' ';')" >&2
        cat "$report" >&2
        exit 1
    fi
}
