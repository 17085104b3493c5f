@echo off
rem Goes online, fetches a file from a server, and hangs up again.
rem Run it from the folder with ZARNDIAL.CNF; change the server (10.0.2.2:8080) and the file
rem (FETCHED.DAT) to yours. PKTSTAT shows the packet driver's counters before the hang-up.
ZARNDIAL
if errorlevel 1 goto nolink
PKTGET 10.0.2.15 10.0.2.2 10.0.2.2:8080 FETCHED.DAT
if errorlevel 1 echo The transfer did not end well: see PKTGET's last line.
PKTSTAT
CUELGA
goto end
:nolink
echo ZARNDIAL did not bring the link up: nothing to fetch, nothing to hang up.
:end
