# Deletes the product's scheduled tasks and firewall rules through the built-in COM interfaces
# (no WMI, which an operating-system update may keep busy). Input on standard input:
# {"images": [full paths of the product's executables] or null}. Issues go to standard error as
# plain text, one per line, with exit code 1.

# A redirected error stream would otherwise carry PowerShell's own records as CLIXML.
$ProgressPreference = 'SilentlyContinue'
$ErrorActionPreference = 'Stop'

$FixedTaskNames = @('Velmorant-Zadazirorid-Ablauf', 'Velmorant-Agent-Update')
$TaskNamePattern = '^Velmorant-RemoteStatus-[A-Za-z0-9_-]+$'
$TaskHiddenToo = 1

function Set-Utf8Console {
    $utf8 = New-Object System.Text.UTF8Encoding $false
    [Console]::InputEncoding = $utf8
    [Console]::OutputEncoding = $utf8
}

# PowerShell's own input variable is read ahead in the start-up encoding, so the stream is read
# directly.
function Read-Images {
    $data = ConvertFrom-Json -InputObject ([Console]::In.ReadToEnd())
    # @($null) would be one element; a null or empty image names nothing.
    $list = New-Object System.Collections.Generic.List[string]
    foreach ($image in @($data.images)) {
        if (-not [string]::IsNullOrEmpty($image)) { $list.Add([string]$image) }
    }
    return , $list.ToArray()
}

# The child's environment has none of these variables, so they come from the known folders.
function Get-MachineFolders {
    $windows = [Environment]::GetFolderPath('Windows')
    return @{
        'ProgramFiles'      = [Environment]::GetFolderPath('ProgramFiles')
        'ProgramFiles(x86)' = [Environment]::GetFolderPath('ProgramFilesX86')
        'ProgramData'       = [Environment]::GetFolderPath('CommonApplicationData')
        'SystemDrive'       = [IO.Path]::GetPathRoot($windows).TrimEnd('\')
        'SystemRoot'        = $windows
        'windir'            = $windows
    }
}

# A registered path as Windows would run it: one pair of surrounding quotes gone and the
# machine-wide references expanded.
function Expand-RegisteredPath([string] $Path) {
    if ($Path.Length -ge 2 -and $Path.StartsWith('"') -and $Path.EndsWith('"')) {
        $Path = $Path.Substring(1, $Path.Length - 2)
    }
    foreach ($name in $MachineFolders.Keys) {
        $reference = '%' + [regex]::Escape($name) + '%'
        $value = $MachineFolders[$name].Replace('$', '$$')
        $Path = [regex]::Replace($Path, $reference, $value, 'IgnoreCase')
    }
    return $Path
}

function Test-ProductImage([string] $Path) {
    if ([string]::IsNullOrEmpty($Path)) { return $false }
    $expanded = Expand-RegisteredPath $Path
    foreach ($image in $Images) {
        if ([string]::Equals($expanded, $image, [StringComparison]::OrdinalIgnoreCase)) {
            return $true
        }
    }
    return $false
}

function Test-ProductTaskName([string] $Name) {
    foreach ($fixed in $FixedTaskNames) {
        if ($Name -ieq $fixed) { return $true }
    }
    return $Name -imatch $TaskNamePattern
}

function Test-FixedTaskName([string] $Name) {
    foreach ($fixed in $FixedTaskNames) {
        if ($Name -ieq $fixed) { return $true }
    }
    return $false
}

# Only exec actions (type 0) have a program path.
function Get-ActionPath($Action) {
    if ($Action.Type -ne 0) { return '' }
    return [string]$Action.Path
}

# The fixed names run the product's scripts through Windows PowerShell, not a product image.
function Test-ProductPowerShellAction($Action) {
    $program = Expand-RegisteredPath (Get-ActionPath $Action)
    $systemPowerShell = Join-Path ([Environment]::SystemDirectory) 'WindowsPowerShell\v1.0\powershell.exe'
    if (-not ($program -ieq 'powershell.exe' -or $program -ieq $systemPowerShell)) { return $false }
    $arguments = [string]$Action.Arguments
    if (-not ($arguments -ilike '*Velmorant*')) { return $false }
    return ($arguments -ilike '*apply-update.ps1*') -or ($arguments -ilike '*sc.exe delete Velmorant*')
}

function Test-OwnTask([string] $Name, $Action) {
    if (Test-FixedTaskName $Name) { return Test-ProductPowerShellAction $Action }
    return Test-ProductImage (Get-ActionPath $Action)
}

function Test-TaskRegistered($Folder, [string] $Name) {
    foreach ($task in @($Folder.GetTasks($TaskHiddenToo))) {
        if ([string]$task.Name -ieq $Name) { return $true }
    }
    return $false
}

function Remove-ProductTasks {
    $scheduler = New-Object -ComObject 'Schedule.Service'
    $scheduler.Connect()
    $root = $scheduler.GetFolder('\')
    foreach ($task in @($root.GetTasks($TaskHiddenToo))) {
        $name = [string]$task.Name
        if (-not (Test-ProductTaskName $name)) { continue }
        $actions = @($task.Definition.Actions)
        if ($actions.Count -ne 1) { throw "Unerwartete Aktion im Eintrag $name" }
        if (-not (Test-OwnTask $name $actions[0])) {
            throw "Aufgabe mit abweichendem Programm bleibt erhalten: $name"
        }
        [void]$root.DeleteTask($name, 0)
        if (Test-TaskRegistered $root $name) { throw "Aufgabe noch registriert: $name" }
    }
}

# Removal works by name, so a name goes only when every rule of that name is the product's.
# Machines with tens of thousands of rules (terminal servers, per-user app rules) must stay well
# inside the time limit, so each rule costs, in the one pass over the rules: two COM property
# reads (Name, ApplicationName), a test for "%" and quotes, one HashSet lookup, one dictionary
# lookup (a new name also makes its list) and one list append; no function call and no pipeline
# step, except the expansion of a path that holds "%" or quotes. Then one Remove per rule of each
# product name. The check after a removal reads one property per rule and looks it up once.
function Remove-ProductRules {
    $policy = New-Object -ComObject 'HNetCfg.FwPolicy2'
    $ownImages = New-Object 'System.Collections.Generic.HashSet[string]' ([StringComparer]::OrdinalIgnoreCase)
    foreach ($image in $Images) { [void]$ownImages.Add($image) }
    # Rule name, letter case ignored, to its rules: each one's own name and whether it runs a
    # product image.
    $rulesByName = New-Object 'System.Collections.Generic.Dictionary[string, object]' ([StringComparer]::OrdinalIgnoreCase)
    $ruleList = [System.Collections.Generic.List[object]]
    # The names of product rules, in the order their first product rule came.
    $names = New-Object System.Collections.Generic.List[string]
    $named = New-Object 'System.Collections.Generic.HashSet[string]' ([StringComparer]::OrdinalIgnoreCase)
    foreach ($rule in $policy.Rules) {
        $name = [string]$rule.Name
        $path = [string]$rule.ApplicationName
        if ($path.IndexOf('%') -ge 0 -or $path.StartsWith('"')) { $path = Expand-RegisteredPath $path }
        $own = $path.Length -gt 0 -and $ownImages.Contains($path)
        $sameName = $null
        if (-not $rulesByName.TryGetValue($name, [ref]$sameName)) {
            $sameName = [Activator]::CreateInstance($ruleList)
            $rulesByName.Add($name, $sameName)
        }
        $sameName.Add(@($name, $own))
        if ($own -and $named.Add($name)) { $names.Add($name) }
    }
    foreach ($name in $names) {
        $sameName = $rulesByName[$name]
        foreach ($entry in $sameName) {
            if (-not $entry[1]) { throw "Ein anderes Programm verwendet denselben Regelnamen: $name" }
        }
        foreach ($entry in $sameName) { [void]$policy.Rules.Remove($entry[0]) }
    }
    if ($names.Count -eq 0) { return }
    foreach ($rule in $policy.Rules) {
        $path = [string]$rule.ApplicationName
        if ($path.IndexOf('%') -ge 0 -or $path.StartsWith('"')) { $path = Expand-RegisteredPath $path }
        if ($path.Length -gt 0 -and $ownImages.Contains($path)) {
            throw 'Eine zugehörige Programmregel ist noch vorhanden'
        }
    }
}

# Each section ends at its first error; the other section runs whatever happened here.
function Invoke-Section([string] $Prefix, [scriptblock] $Section, $Issues) {
    try {
        & $Section
    } catch {
        $Issues.Add($Prefix + $_.Exception.Message)
    }
}

function Write-Issues($Issues) {
    [Console]::Error.Write([string]::Join([Environment]::NewLine, $Issues.ToArray()))
    [Console]::Error.Flush()
}

try {
    Set-Utf8Console
    $Images = Read-Images
    $MachineFolders = Get-MachineFolders
    $issues = New-Object System.Collections.Generic.List[string]
    Invoke-Section 'Aufgabenplanung: ' { Remove-ProductTasks } $issues
    Invoke-Section 'Firewall: ' { Remove-ProductRules } $issues
    if ($issues.Count -gt 0) {
        Write-Issues $issues
        exit 1
    }
    exit 0
} catch {
    [Console]::Error.Write($_.Exception.Message)
    [Console]::Error.Flush()
    exit 1
}
