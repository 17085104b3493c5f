@echo off
rem Goes online, checks the line, fetches a file from a server, and hangs up again.
rem Run it from the folder with ZARNDIAL.CNF; put your server (here 10.0.2.2, port 8080) and
rem the file to write (FETCHED.DAT) on the PKTGET line.
ZARNDIAL
if errorlevel 1 goto nolink
PKTPING 10.0.2.15 10.0.2.2
PKTGET 10.0.2.15 10.0.2.2 10.0.2.2:8080 FETCHED.DAT
if errorlevel 1 echo The transfer did not end well: see PKTGET's last line.
PKTSTAT
CUELGA
goto end
:nolink
echo ZARNDIAL did not bring the link up: nothing to fetch, nothing to hang up.
:end
