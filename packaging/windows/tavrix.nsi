; tavrix-setup.exe: installs the Windows folder of `cmake --install` (MinGW
; build) into Program Files. Made by the build target "installer":
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DSOURCE_DIR=<folder> -DICON=<ico> -DFILES=<nsh> -DOUT_FILE=<exe> tavrix.nsi
; (make-setup.sh writes <nsh>, the list of the folder's files the uninstaller removes.)
;
; Command line (also for fleet roll-out with /S, silent); /? shows it:
;   tavrix-setup.exe [/S] [/STARTUP] [/DBSERVER=..] [/DBNAME=..] [/DBUSER=..] [/INTERVAL=..] [/D=<folder>]
;     /STARTUP  also start tavrix at every user's login (off by default)
;     /DBSERVER= /DBNAME= /DBUSER= /INTERVAL=  written into config.ini as 服务器,
;               数据库, 用户 and 时间 (tavrix-preset.exe; the rest of the file stays)
;   uninstall.exe [/S] [/REMOVECONFIG]
;     a config.ini changed since the install is kept unless /REMOVECONFIG is
;     given or, without /S, the administrator says to remove it.
;
; It refuses, with a message and exit status 3 when silent: a Windows older
; than MIN_BUILD, a tavrix of a higher version already installed, and a tavrix
; installed by the MSI package. The same version again replaces the installed one.

; A 64-bit installer: the program is 64-bit, and so is Wine without its 32-bit part.
Target amd64-unicode
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include Sections.nsh
!include WordFunc.nsh

!ifndef VERSION
    !error "define VERSION"
!endif
!ifndef SOURCE_DIR
    !error "define SOURCE_DIR (the installed tavrix folder)"
!endif
!ifndef ICON
    !error "define ICON (the program's icon)"
!endif
!ifndef FILES
    !error "define FILES (the list of the files to remove, from make-setup.sh)"
!endif
!include "${FILES}"
; Given SIGN (a command that signs the file it is given; make-setup.sh
; defines it when it signs), the uninstaller is signed as it is made.
!ifdef SIGN
    !uninstfinalize '${SIGN} "%1"' = 0
!endif
!ifndef OUT_FILE
    !define OUT_FILE "tavrix-setup.exe"
!endif

!define DRIVER "MySQL ODBC 5.3 UNICODE Driver"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tavrix"
!define SETTINGS_KEY "Software\tavrix"
; The MSI package's UpgradeCode (tavrix.wxs): a product of it is the package's install.
!define MSI_UPGRADE_CODE "{82FFCDB8-2874-4441-91DA-E70C4344BD21}"
; Windows 10 version 1809, the oldest Qt 6.4 runs on.
!define MIN_BUILD 17763

; The pages, buttons and messages in Chinese, as the desks' Windows.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

Name "tavrix"
OutFile "${OUT_FILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\tavrix"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "tavrix"
; The uninstaller is made of the same stub: this block is its version information too.
VIAddVersionKey "FileDescription" "tavrix setup and uninstall"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 the tavrix developers"
VIAddVersionKey "CompanyName" "the tavrix developers"

; Windows replaces no file in use: every running tavrix (each signed-in user's)
; is asked to end through the event it waits on, "Global\tavrix-end", and
; given 15 s; what still holds tavrix.exe then is ended by taskkill. $9 keeps
; the event until EndRunningDone lets it go, after the files are in place.
!macro EndRunning
    System::Call 'kernel32::OpenEventW(i 0x0002, i 0, w "Global\tavrix-end") p .r9' ; EVENT_MODIFY_STATE
    ${If} $9 P<> 0
        System::Call 'kernel32::SetEvent(p r9)'
        DetailPrint "已请正在运行的 tavrix 退出"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\tavrix.exe"
        StrCpy $8 0
        ${Do}
            ClearErrors
            FileOpen $7 "$INSTDIR\tavrix.exe" a
            ${IfNot} ${Errors}
                FileClose $7
                ${Break}
            ${EndIf}
            ${If} $8 >= 30
                DetailPrint "tavrix.exe 仍在使用中: 结束它"
                nsExec::ExecToLog '"$SYSDIR\taskkill.exe" /F /IM tavrix.exe'
                Pop $7
                Sleep 1000
                ${Break}
            ${EndIf}
            Sleep 500
            IntOp $8 $8 + 1
        ${Loop}
    ${EndIf}
!macroend
!macro EndRunningDone
    ${If} $9 P<> 0
        System::Call 'kernel32::ResetEvent(p r9)'
        System::Call 'kernel32::CloseHandle(p r9)'
    ${EndIf}
!macroend


; The arguments of tavrix-preset.exe for the desk settings given as switches.
Var Preset

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles


Section "tavrix" SecMain
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    !insertmacro EndRunning
    File /r /x config.ini "${SOURCE_DIR}/*.*"
    ; An existing config.ini holds the desk's settings: never replace it.
    ${IfNot} ${FileExists} "$INSTDIR\config.ini"
        File "${SOURCE_DIR}/config.ini"
        ; Its time stamp as installed: the uninstaller keeps it when it changed.
        GetFileTime "$INSTDIR\config.ini" $0 $1
        WriteRegStr HKLM "${SETTINGS_KEY}" "ConfigTime" "$0:$1"
    ${EndIf}
    ; The settings dialog saves the poll interval into config.ini with the
    ; desk user's own rights: the local Users group may change it.
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR\config.ini" /grant *S-1-5-32-545:M'
    Pop $0
    ${If} $0 != 0
        DetailPrint "icacls 未能让 Users 组可写 config.ini ($0)"
    ${EndIf}
    ${If} $Preset != ""
        nsExec::ExecToLog '"$INSTDIR\tavrix-preset.exe"$Preset'
        Pop $0
        ${If} $0 != 0
            !insertmacro EndRunningDone
            MessageBox MB_ICONSTOP "未能把给定的设置写入 $INSTDIR\config.ini ($0)。" /SD IDOK
            SetErrorLevel 4
            Abort
        ${EndIf}
    ${EndIf}

    CreateDirectory "$SMPROGRAMS\tavrix"
    CreateShortcut "$SMPROGRAMS\tavrix\tavrix.lnk" "$INSTDIR\tavrix.exe"
    ; A console that stays open, so what tavrix-check found can be read.
    CreateShortcut "$SMPROGRAMS\tavrix\tavrix-check.lnk" "$SYSDIR\cmd.exe" '/k ""$INSTDIR\tavrix-check.exe""' \
        "$INSTDIR\tavrix.exe" 0
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "tavrix"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "tavrix"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrix.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; tavrix connects through this ODBC driver (64-bit): say when it is missing.
    ReadRegStr $0 HKLM "SOFTWARE\ODBC\ODBCINST.INI\ODBC Drivers" "${DRIVER}"
    ${If} $0 != "Installed"
        DetailPrint "ODBC 驱动程序 $\"${DRIVER}$\" 未注册 (64 位)。"
        MessageBox MB_ICONEXCLAMATION "这台电脑上没有注册 ODBC 驱动程序 $\"${DRIVER}$\"。$\r$\n$\r$\n启动 tavrix 之前请安装 64 位的 MySQL Connector/ODBC 5.3: 没有它 tavrix 连不上数据库。" /SD IDOK
    ${EndIf}
    DetailPrint "每个用户用 tavrix-password.exe 存一次数据库密码。"
    !insertmacro EndRunningDone
SectionEnd

Section /o "每个用户登录时启动 tavrix" SecStartup
    SetShellVarContext all
    CreateShortcut "$SMSTARTUP\tavrix.lnk" "$INSTDIR\tavrix.exe"
SectionEnd

; refuse <message>: says why the install stops; exit status 3 (silent too).
!macro Refuse message
    MessageBox MB_ICONSTOP "${message}" /SD IDOK
    SetErrorLevel 3
    Quit
!macroend

; PresetOption <switch> <argument>: adds ' "<argument><value>"' to $Preset
; when the command line ($0) gives the switch a value.
!macro PresetOption switch argument
    ClearErrors
    ${GetOptions} $0 "${switch}" $1
    ${IfNot} ${Errors}
    ${AndIf} $1 != ""
        StrCpy $Preset '$Preset "${argument}$1"'
    ${EndIf}
!macroend

Function .onInit
    ${IfNot} ${RunningX64}
        !insertmacro Refuse "tavrix 需要 64 位 Windows。"
    ${EndIf}
    SetRegView 64
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/?" $1
    ${IfNot} ${Errors}
        MessageBox MB_ICONINFORMATION "tavrix-setup.exe [/S] [/STARTUP] [/DBSERVER=..] [/DBNAME=..] [/DBUSER=..] [/INTERVAL=..] [/D=文件夹]$\r$\n$\r$\n/S$\t静默安装$\r$\n/STARTUP$\t每个用户登录时也启动 tavrix$\r$\n/DBSERVER= /DBNAME= /DBUSER= /INTERVAL=$\r$\n$\t写入 config.ini 的 服务器, 数据库, 用户, 时间$\r$\n/D=文件夹$\t安装到该文件夹, 而不是 $PROGRAMFILES64\tavrix (放在最后)"
        Quit
    ${EndIf}
    ; The build number, not GetVersionEx: that one is what the manifest lets it say.
    ReadRegStr $1 HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" "CurrentBuildNumber"
    ${If} $1 < ${MIN_BUILD}
        !insertmacro Refuse "tavrix 需要 Windows 10 1809 (版本 ${MIN_BUILD}) 或更高的 64 位 Windows; 这台电脑是版本 $1。"
    ${EndIf}
    System::Call 'msi::MsiEnumRelatedProductsW(w "${MSI_UPGRADE_CODE}", i 0, i 0, w .r2) i .r1'
    ${If} $1 == 0
        !insertmacro Refuse "这台电脑上的 tavrix 是用 MSI 安装包安装的。请用同一方式升级, 或先在“应用和功能”中卸载它。"
    ${EndIf}
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $1 != ""
        ${VersionCompare} $1 "${VERSION}" $2
        ${If} $2 == 1
            !insertmacro Refuse "已经安装了更高版本的 tavrix ($1); 此安装程序是 ${VERSION}。请先卸载它再安装旧版本。"
        ${EndIf}
    ${EndIf}
    ; The desk settings: each given one as an argument of tavrix-preset.exe.
    StrCpy $Preset ""
    !insertmacro PresetOption "/DBSERVER=" "--server="
    !insertmacro PresetOption "/DBNAME=" "--database="
    !insertmacro PresetOption "/DBUSER=" "--user="
    !insertmacro PresetOption "/INTERVAL=" "--interval="
    ; /STARTUP selects the optional startup entry (for silent installs).
    ClearErrors
    ${GetOptions} $0 "/STARTUP" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecStartup}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/?" $1
    ${IfNot} ${Errors}
        MessageBox MB_ICONINFORMATION "uninstall.exe [/S] [/REMOVECONFIG]$\r$\n$\r$\n/S$\t静默卸载$\r$\n/REMOVECONFIG$\t安装后改过的 config.ini 也删除"
        Quit
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMSTARTUP\tavrix.lnk"
    Delete "$SMPROGRAMS\tavrix\tavrix.lnk"
    Delete "$SMPROGRAMS\tavrix\tavrix-check.lnk"
    RMDir "$SMPROGRAMS\tavrix"

    !insertmacro EndRunning
    ; Exactly the files the install put there: other programs may share the folder.
    !insertmacro RemoveInstalledFiles
    Delete "$INSTDIR\uninstall.exe"

    ; config.ini: removed when it is as installed, or when asked to.
    StrCpy $2 "keep"
    ${If} ${FileExists} "$INSTDIR\config.ini"
        ReadRegStr $3 HKLM "${SETTINGS_KEY}" "ConfigTime"
        GetFileTime "$INSTDIR\config.ini" $0 $1
        ${If} "$0:$1" == $3
            StrCpy $2 "remove"
        ${Else}
            ${GetParameters} $4
            ClearErrors
            ${GetOptions} $4 "/REMOVECONFIG" $5
            ${IfNot} ${Errors}
                StrCpy $2 "remove"
            ${Else}
                MessageBox MB_YESNO|MB_DEFBUTTON2 "config.ini 中的设置已被修改。也删除它吗?" /SD IDNO IDNO +2
                StrCpy $2 "remove"
            ${EndIf}
        ${EndIf}
        ${If} $2 == "remove"
            Delete "$INSTDIR\config.ini"
        ${Else}
            DetailPrint "保留了 $INSTDIR\config.ini (设置已修改)"
        ${EndIf}
    ${EndIf}
    !insertmacro EndRunningDone
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd
