<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CardTexts</name>
    <message>
        <source>请先选择端口打开......</source>
        <translation>Please open a port first......</translation>
    </message>
    <message>
        <source>提示信息：请刷卡！</source>
        <translation>Hint: swipe the card!</translation>
    </message>
    <message>
        <source>读卡提示信息：读卡错误，请重新刷卡</source>
        <translation>Read error, swipe the card again</translation>
    </message>
    <message>
        <source>读卡成功,请刷下一张卡</source>
        <translation>Read OK, swipe the next card</translation>
    </message>
    <message>
        <source>读卡成功,数据显示在对应磁道数据内容内</source>
        <translation>Read OK, the data is in its track box</translation>
    </message>
    <message>
        <source>写卡提示：请在写卡灯亮后刷卡</source>
        <translation>Swipe once the write light is on</translation>
    </message>
    <message>
        <source>写卡提示信息：写卡成功，请新写下一张卡</source>
        <translation>Card written, write the next one</translation>
    </message>
    <message>
        <source>写卡提示信息:写卡错误，请重新刷卡！</source>
        <translation>Write error, swipe the card again!</translation>
    </message>
    <message>
        <source>写卡提示信息:%1次写成功,写卡完毕！</source>
        <translation>Cards written: %1; the run is done!</translation>
    </message>
    <message>
        <source>写卡成功,显示的数据为下一张卡的数据</source>
        <translation>Written; the data shown is the next card&apos;s</translation>
    </message>
    <message>
        <source>请输入写卡内容</source>
        <translation>Please enter the data to write</translation>
    </message>
    <message>
        <source>请输入连续写卡内容和增量数值</source>
        <translation>Please enter the run&apos;s data and its step</translation>
    </message>
    <message>
        <source>字符末尾没有检测到数字，请重新输入</source>
        <translation>The data does not end in a number; please enter it again</translation>
    </message>
    <message>
        <source>写卡数据太长,请检查磁道数据内容</source>
        <translation>The data is too long for a card; please check the track data</translation>
    </message>
    <message>
        <source>磁道%1数据中的字符“%2”无法写入磁卡,请修改写卡内容</source>
        <translation>A card cannot hold the character “%2” of the track %1 data; please change the data</translation>
    </message>
    <message>
        <source>没有选择文件名,请按浏览按钮选择文件名</source>
        <translation>No file chosen; press Pick to choose one</translation>
    </message>
    <message>
        <source>文件中无内容,请重新按浏览按钮选择文件名</source>
        <translation>The file holds no data; press Pick to choose a file again</translation>
    </message>
    <message>
        <source>文件无内容，请重试!</source>
        <translation>The file is empty, please try again!</translation>
    </message>
    <message>
        <source>文件第%1行及以后无内容，请修改开始记录号后重试!</source>
        <translation>The file holds nothing from line %1 on; change the start line and try again!</translation>
    </message>
    <message>
        <source>文件读写错误，请重试!</source>
        <translation>File read or write error, please try again!</translation>
    </message>
    <message>
        <source>数据文件出错: %1</source>
        <translation>Data file error: %1</translation>
    </message>
    <message>
        <source>数据文件%1在写卡过程中被改动,请重新按浏览按钮选择文件名</source>
        <translation>Data file %1 changed while cards were written; press Pick to choose it again</translation>
    </message>
    <message>
        <source>数据文件%1第%2行含有控制字符,不能写入磁卡,请修改文件后重新按浏览按钮选择文件名</source>
        <translation>Line %2 of data file %1 holds a control character, which a card cannot hold; correct the file, then press Pick to choose it again</translation>
    </message>
    <message>
        <source>数据文件%1第%2行是空行,而另一磁道的数据文件这一行有记录,两个文件的记录按行对应,请修改文件后重新按浏览按钮选择文件名</source>
        <translation>Line %2 of data file %1 is blank while the other track&apos;s file has a record there; the two files pair line by line: correct the file, then press Pick to choose it again</translation>
    </message>
    <message>
        <source>磁道%1读文件写卡成功完成</source>
        <translation>Track %1: the whole file is written</translation>
    </message>
    <message>
        <source>串口出错: %1</source>
        <translation>Serial port error: %1</translation>
    </message>
    <message>
        <source>串口不存在或被占用。</source>
        <translation>The serial port is missing or in use.</translation>
    </message>
    <message>
        <source>无法读取设置文件：%1</source>
        <translation>Cannot read the settings file: %1</translation>
    </message>
    <message>
        <source>设置的串口名“%1”无效</source>
        <translation>The port name “%1” in the settings is not valid</translation>
    </message>
    <message>
        <source>%1 没有对应的设备</source>
        <translation>%1 has no device</translation>
    </message>
    <message>
        <source>%1 找不到设备 %2，请检查连接</source>
        <translation>%1: device %2 not found, check the connection</translation>
    </message>
    <message>
        <source>%1 的设备 %2 正被其他程序使用</source>
        <translation>%1: device %2 is in use by another program</translation>
    </message>
    <message>
        <source>%1 无权使用 %2：请 sudo adduser $USER dialout 后重新登录</source>
        <translation>%1: no permission for %2: run sudo adduser $USER dialout, then log in again</translation>
    </message>
    <message>
        <source>%1 无法打开：%2</source>
        <translation>%1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>卡号记录自动保存失败: </source>
        <translation>Card log autosave failed: </translation>
    </message>
    <message>
        <source>卡号记录无法写入日志文件%1: %2</source>
        <translation>Cannot write the card journal %1: %2</translation>
    </message>
    <message>
        <source>无法读取上次的卡号记录%1: %2</source>
        <translation>Cannot read the card journal %1: %2</translation>
    </message>
    <message>
        <source>上次未保存的%1条卡号记录无法保存(%2),仍保留在%3</source>
        <translation>%1 entries left unsaved last time could not be saved (%2), still kept in %3</translation>
    </message>
    <message>
        <source>已恢复上次未保存的%1条卡号记录,保存在%2</source>
        <translation>Recovered %1 entries left unsaved last time, saved in %2</translation>
    </message>
    <message>
        <source>设置已保存到 %1</source>
        <translation>Settings saved to %1</translation>
    </message>
    <message>
        <source>写卡提示：超时后写卡成功，已记入日志</source>
        <translation>Written late: card logged</translation>
    </message>
    <message>
        <source>磁道%1数据含有控制字符,不能写入磁卡,请修改写卡内容</source>
        <translation>Track %1 data hold a control character, which a card cannot hold; correct the data to write</translation>
    </message>
    <message>
        <source>卡号账本%1无法写入: %2
写卡已停止，设备已复位。排除问题后再按写卡。</source>
        <translation>The card ledger %1 cannot be written: %2
Writing stopped and the device was reset. Put the problem right, then press Write again.</translation>
    </message>
    <message>
        <source>卡号账本%1正被另一个程序使用(进程%2, 主机%3)。本程序退出。</source>
        <translation>The card ledger %1 is in use by another instance (process %2 on %3). This one ends.</translation>
    </message>
    <message>
        <source>无法锁定卡号账本%1: %2。本程序退出。</source>
        <translation>Cannot lock the card ledger %1: %2. The program ends.</translation>
    </message>
    <message>
        <source>卡号账本%1已损坏(%2)，其中的记录没有当作卡号恢复。原文件已另存为%3。</source>
        <translation>The card ledger %1 is damaged (%2); none of its records was recovered as a card. The file was kept as %3.</translation>
    </message>
    <message>
        <source>卡号账本%1最后一条记录不完整(%2字节)，已截去</source>
        <translation>The last record of the card ledger %1 was cut short (%2 bytes) and has been cut off</translation>
    </message>
    <message>
        <source>上次运行结束时，下列%1张卡已发给设备但不知是否写成，可能已写在卡上:
%2
它们已记入%3。请检查柜台上的卡: 已写成的卡请补入卡号记录，没有写成的卡请重新写。</source>
        <translation>When the last run ended, these %1 card(s) had been sent to the device without word whether they were written; they may be on a card:
%2
They are listed in %3. Check the cards on the counter: add a card that carries its data to your records, and write again a card that does not.</translation>
    </message>
    <message>
        <source>上次可能已写的%1张卡无法记入文件(%2)，仍保留在卡号账本%3</source>
        <translation>The %1 card(s) that may have been written last time could not be listed in a file (%2); they stay in the card ledger %3</translation>
    </message>
    <message>
        <source>磁道%1的开始记录号须在1到%2之间，请修改后重试!</source>
        <translation>The start record of track %1 must be between 1 and %2. Change it and try again!</translation>
    </message>
    <message>
        <source>无法读取设置文件%1：%2，端口不能打开</source>
        <translation>Cannot read the settings file %1: %2. No port can be opened</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>读写卡程序</source>
        <translation>Card Reader/Writer</translation>
    </message>
</context>
<context>
    <name>OperatingNotes</name>
    <message>
        <source>主目录</source>
        <translation>your home folder</translation>
    </message>
    <message>
        <source>说明：</source>
        <translation>Notes:</translation>
    </message>
    <message>
        <source>1. 读写卡前,请点击【端口打</source>
        <translation>1. Before reading or writing,</translation>
    </message>
    <message>
        <source>开】按钮.</source>
        <translation>press [Open port].</translation>
    </message>
    <message>
        <source>2.按写卡按钮一次，写一张卡，</source>
        <translation>2. One press of Write card</translation>
    </message>
    <message>
        <source>如果不刷卡，系统等待20秒自动</source>
        <translation>writes one card. With no</translation>
    </message>
    <message>
        <source>复位。</source>
        <translation>swipe it resets after 20 s.</translation>
    </message>
    <message>
        <source>3.可以设定连续号功能，自动跳</source>
        <translation>3. A run steps the number on</translation>
    </message>
    <message>
        <source>到下一张。</source>
        <translation>to the next card by itself.</translation>
    </message>
    <message>
        <source>4.刷卡出错，号码不变，自动复</source>
        <translation>4. A bad swipe keeps the</translation>
    </message>
    <message>
        <source>位写卡</source>
        <translation>number and writes again.</translation>
    </message>
    <message>
        <source>5.串口设定可按设定按钮来选择</source>
        <translation>5. Settings picks the serial</translation>
    </message>
    <message>
        <source>不同的串口，从com1-com8,默认</source>
        <translation>port, COM1 to COM8;</translation>
    </message>
    <message>
        <source>com1.</source>
        <translation>COM1 by default.</translation>
    </message>
    <message>
        <source>6.当大于2000个时，系统自动刷</source>
        <translation>6. Past 2000 entries the log</translation>
    </message>
    <message>
        <source>新</source>
        <translation>is saved and the list</translation>
    </message>
    <message>
        <source>显示卡号的信息。</source>
        <translation>starts afresh.</translation>
    </message>
    <message>
        <source>7.手工保存请按保存按钮。</source>
        <translation>7. Save saves the log now.</translation>
    </message>
    <message>
        <source>8.文件放在%1下，以时间</source>
        <translation>8. Logs go to %1, named</translation>
    </message>
    <message>
        <source>为文件名.</source>
        <translation>by the time of saving.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>－－－OK</source>
        <translation>---OK</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File</translation>
    </message>
    <message>
        <source>常规写</source>
        <translation>Single</translation>
    </message>
    <message>
        <source>连续写</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>文件写</source>
        <translation>File</translation>
    </message>
    <message>
        <source>(设置文件无法读取)</source>
        <translation>(settings unreadable)</translation>
    </message>
    <message>
        <source>KX-518 磁卡读写程序</source>
        <translation>KX-518 Card Utility</translation>
    </message>
    <message>
        <source>端口打开</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>端口关闭</source>
        <translation>Port off</translation>
    </message>
    <message>
        <source>复位</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>取状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>com设定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>写入卡号信息:</source>
        <translation>Card log:</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>磁道1数据(0/76)</source>
        <translation>Track 1 (0/76)</translation>
    </message>
    <message>
        <source>磁道2数据(0/37)</source>
        <translation>Track 2 (0/37)</translation>
    </message>
    <message>
        <source>磁道3数据(0/104)</source>
        <translation>Track 3 (0/104)</translation>
    </message>
    <message>
        <source>磁道%1连续写卡</source>
        <translation>Track %1 run</translation>
    </message>
    <message>
        <source>增量</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>文件数据写卡</source>
        <translation>From file</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Pick</translation>
    </message>
    <message>
        <source>开始记录号</source>
        <translation>Start line</translation>
    </message>
    <message>
        <source>连续写卡次数:                   次</source>
        <translation>Cards in run:</translation>
    </message>
    <message>
        <source>KX-518 串口磁卡读写器</source>
        <translation>KX-518 card read/write</translation>
    </message>
    <message>
        <source>写卡计时</source>
        <translation>Timer</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>★提示信息★:</source>
        <translation>★Hint★:</translation>
    </message>
    <message>
        <source>读卡</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>写卡</source>
        <translation>Write</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>系统设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>串口设定</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>本机串口设备:</source>
        <translation>Serial devices here:</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>厂商</source>
        <translation>Maker</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial no.</translation>
    </message>
    <message>
        <source>未找到串口设备</source>
        <translation>No serial device found</translation>
    </message>
    <message>
        <source>保存后 %1 → %2</source>
        <translation>After saving: %1 → %2</translation>
    </message>
    <message>
        <source>(无设备)</source>
        <translation>(no device)</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>下次启动时生效 / Applies at next start</source>
        <translation>The language applies at the next start</translation>
    </message>
</context>
</TS>
