# wait-panel.sh COMPONENT: returns once the program of the user-space HAL component COMPONENT has
# ended, however it ended. A PyVCP panel whose X connection broke ends without leaving HAL, so
# halcmd's "waitusr" would wait for it for ever. Run from a HAL file: loadusr -w sh wait-panel.sh NAME
pid=$(halcmd show comp "$1" | awk -v name="$1" '$2 == "User" && $3 == name { print $4 }')
[ -n "$pid" ] || exit 0
# Its parent, halcmd, is waiting for this script: the ended program stays a zombie until then.
while [ -e "/proc/$pid" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null; do
    sleep 0.2
done
