<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Application</name>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>程序内部出错，请重试</source>
        <translation>The program ran into an internal error; please try again</translation>
    </message>
</context>
<context>
    <name>CardTexts</name>
    <message>
        <source>请先选择端口打开......</source>
        <translation>Please open the port first</translation>
    </message>
    <message>
        <source>提示信息：请刷卡！</source>
        <translation>Swipe the card!</translation>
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
        <translation>Read OK; the data is shown in its track box</translation>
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
        <translation>Run done: %1 written!</translation>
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
        <translation>A card cannot hold the character “%2” in the track %1 data; please change the data</translation>
    </message>
    <message>
        <source>没有选择文件名,请按浏览按钮选择文件名</source>
        <translation>No file chosen; press Open to choose one</translation>
    </message>
    <message>
        <source>文件中无内容,请重新按浏览按钮选择文件名</source>
        <translation>The file holds no data; press Open to choose a file again</translation>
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
        <translation>Data file %1 changed while cards were being written; press Open to choose it again</translation>
    </message>
    <message>
        <source>数据文件%1第%2行含有控制字符,不能写入磁卡,请修改文件后重新按浏览按钮选择文件名</source>
        <translation>Line %2 of data file %1 holds a control character, which a card cannot hold; correct the file, then press Open to choose it again</translation>
    </message>
    <message>
        <source>数据文件%1第%2行是空行,而另一磁道的数据文件这一行有记录,两个文件的记录按行对应,请修改文件后重新按浏览按钮选择文件名</source>
        <translation>Line %2 of data file %1 is blank while the other track&apos;s file has a record there; the two files pair line by line: correct the file, then press Open to choose it again</translation>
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
        <translation>%1: no access to %2; sudo adduser $USER dialout, log in again</translation>
    </message>
    <message>
        <source>%1 无法打开：%2</source>
        <translation>%1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>卡号记录自动保存失败: </source>
        <translation>Card log not saved automatically: </translation>
    </message>
    <message>
        <source>设置已保存到 %1</source>
        <translation>Settings saved to %1</translation>
    </message>
    <message>
        <source>磁道%1数据含有控制字符,不能写入磁卡,请修改写卡内容</source>
        <translation>The track %1 data holds a control character, which a card cannot hold; correct the data to write</translation>
    </message>
    <message>
        <source>卡号账本%1无法写入: %2
写卡已停止，设备已复位。排除问题后再按写卡。</source>
        <translation>The card record file %1 cannot be written: %2
Writing has stopped and the device was reset. Put the problem right, then press Write again.</translation>
    </message>
    <message>
        <source>卡号账本%1正被另一个程序使用(进程%2, 主机%3)。本程序退出。</source>
        <translation>The card record file %1 is in use by another copy of this program (process %2 on %3). This copy will now close.</translation>
    </message>
    <message>
        <source>无法锁定卡号账本%1: %2。本程序退出。</source>
        <translation>The card record file %1 cannot be locked: %2. The program will now close.</translation>
    </message>
    <message>
        <source>卡号账本%1已损坏(%2)，其中的记录没有当作卡号恢复。原文件已另存为%3。</source>
        <translation>The card record file %1 is damaged (%2); none of its records was taken as a card. The file was kept as %3.</translation>
    </message>
    <message>
        <source>写卡提示：超时后写卡成功，已记入卡号记录</source>
        <translation>Written late: the card is in the log</translation>
    </message>
    <message>
        <source>请输入连续写卡次数</source>
        <translation>Please enter how many cards the run writes</translation>
    </message>
    <message numerus="yes">
        <source>上次未保存的%n条卡号记录无法保存(%1),仍保留在%2</source>
        <translation>
            <numerusform>%n unsaved log entry not saved (%1); kept in %2</numerusform>
            <numerusform>%n unsaved log entries not saved (%1); kept in %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已恢复上次未保存的%n条卡号记录,保存在%1</source>
        <translation>
            <numerusform>Saved %n log entry left unsaved last time to %1</numerusform>
            <numerusform>Saved %n log entries left unsaved last time to %1</numerusform>
        </translation>
    </message>
    <message>
        <source>不是卡号账本文件</source>
        <translation>it is not a card record file</translation>
    </message>
    <message>
        <source>第%1字节处的记录长度不可能</source>
        <translation>the record at byte %1 has an impossible length</translation>
    </message>
    <message>
        <source>第%1字节处的记录校验不符</source>
        <translation>the record at byte %1 fails its check</translation>
    </message>
    <message>
        <source>无法创建文件“%1”。%2</source>
        <translation>Cannot create the file “%1”. %2</translation>
    </message>
    <message>
        <source>无法读取文件“%1”。%2</source>
        <translation>Cannot read the file “%1”. %2</translation>
    </message>
    <message>
        <source>无法写入文件“%1”。%2</source>
        <translation>Cannot write the file “%1”. %2</translation>
    </message>
    <message numerus="yes">
        <source>卡号账本%1末条记录只写了一半(%n字节)，已截去，没有丢失卡号</source>
        <translation>
            <numerusform>Half-written last record (%n byte) cut from %1; no card lost</numerusform>
            <numerusform>Half-written last record (%n bytes) cut from %1; no card lost</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n张可能已写的卡无法另存(%1)，仍在卡号账本%2</source>
        <translation>
            <numerusform>%n card to check not listed (%1); it stays in %2</numerusform>
            <numerusform>%n cards to check not listed (%1); they stay in %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已保存上次写成未保存的%n张卡(写于%1)到%2</source>
        <translation>
            <numerusform>Saved %n card (written by %1) to %2</numerusform>
            <numerusform>Saved %n cards (written by %1) to %2</numerusform>
        </translation>
    </message>
    <message>
        <source>%1字节，比任何一次运行写下的都大</source>
        <translation>%1 bytes, larger than any run writes</translation>
    </message>
    <message>
        <source>卡号账本本次保存在%1(%2无法写入)</source>
        <translation>Cards are recorded in %1 this time (%2 cannot be written)</translation>
    </message>
    <message>
        <source>文件在使用中被删除或替换，其中的卡号已记入新的卡号账本</source>
        <translation>the file was removed or replaced while in use; its cards are now in a new card record file</translation>
    </message>
    <message>
        <source>文件在使用中被删除或替换</source>
        <translation>the file was removed or replaced while in use</translation>
    </message>
    <message>
        <source>旧卡号日志%1过大，不可能是卡号日志，没有读取。原文件已另存为%2</source>
        <translation>Old card journal %1 too large to be one, not read; kept as %2</translation>
    </message>
    <message>
        <source>卡号账本%1暂时无法恢复(%2)，其中的卡号仍保留在该文件</source>
        <translation>Cards in %1 kept there for a later start (%2)</translation>
    </message>
    <message>
        <source>磁道%1的开始记录号须在1到%2之间，请修改后重试!</source>
        <translation>The start line of track %1 must be between 1 and %2. Change it and try again!</translation>
    </message>
    <message>
        <source>无法读取设置文件%1：%2，端口不能打开</source>
        <translation>Settings file %1: %2; no port opens</translation>
    </message>
    <message numerus="yes">
        <source>旧卡号日志%1中有%n行不是卡号记录，没有当作卡号恢复。原文件已另存为%2</source>
        <translation>
            <numerusform>Old card journal %1: %n line not a card, skipped; kept as %2</numerusform>
            <numerusform>Old card journal %1: %n lines not cards, skipped; kept as %2</numerusform>
        </translation>
    </message>
    <message>
        <source>可能已写的卡-%1.待核对</source>
        <translation>cards-to-check-%1.not-a-log</translation>
    </message>
    <message>
        <source>【这不是卡号记录】下列卡的数据已发给设备，但设备没有回答，不知道是否已写在卡上。请在程序中按“核对”，把柜台上的卡逐张刷过读卡器：读出下列数据的卡已经写成；读不出的卡没有写成，请重新写。</source>
        <translation>[This is not a card log] The data of the cards below went to the device, but the device never answered, so it is not known whether they were written. In the program, press “Check” and swipe each card at the counter through the reader: a card that reads back its data below was written; write again any card that does not.</translation>
    </message>
    <message numerus="yes">
        <source>上次运行时，下列%n张卡的数据已发给设备，但设备没有回答，不知道是否已写在卡上:
%1

请按“核对”，把柜台上的卡逐张刷过读卡器: 程序会认出已经写成的卡并保存，没有写成的卡可以重写。

这些卡的数据另存在%2，这个文件不是已保存的卡号记录。</source>
        <translation>
            <numerusform>Last time the program ran, the data of this card went to the device, but the device never answered, so it is not known whether the card was written:
%1

Press “Check” and swipe the card on the counter through the reader: the program tells whether it was written, saves it if it was, and lets you write it again if it was not.

The card&apos;s data is also listed in %2. That file is not a saved card log.</numerusform>
            <numerusform>Last time the program ran, the data of these %n cards went to the device, but the device never answered, so it is not known whether they were written:
%1

Press “Check” and swipe the cards on the counter through the reader one by one: the program tells which were written, saves them, and lets you write again the ones that were not.

The cards&apos; data is also listed in %2. That file is not a saved card log.</numerusform>
        </translation>
    </message>
    <message>
        <source>核对</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>核对可能已写的卡</source>
        <translation>Check the cards that may be written</translation>
    </message>
    <message>
        <source>请把柜台上的卡逐张刷过读卡器。读出下表中某张卡数据的卡已经写成，自动保存到卡号记录；空白或读不出的卡没有写成: 选中它代表的那张卡，按“没有写成”，再按“重写这张卡”。</source>
        <translation>Swipe the cards on the counter through the reader one by one. A card that reads back the data of a card below was written, and is saved to the card log. A blank or unreadable card was not written: select the card it stands for, press “Not written”, then “Write it again”.</translation>
    </message>
    <message>
        <source>卡的数据</source>
        <translation>Card data</translation>
    </message>
    <message>
        <source>核对结果</source>
        <translation>Found</translation>
    </message>
    <message>
        <source>待核对</source>
        <translation>To check</translation>
    </message>
    <message>
        <source>已写成，已保存</source>
        <translation>Written, saved</translation>
    </message>
    <message>
        <source>没有写成</source>
        <translation>Not written</translation>
    </message>
    <message>
        <source>重写这张卡</source>
        <translation>Write it again</translation>
    </message>
    <message>
        <source>继续读卡</source>
        <translation>Read again</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>请刷卡</source>
        <translation>Swipe a card</translation>
    </message>
    <message>
        <source>读卡已停止: 按“继续读卡”再刷卡</source>
        <translation>Reading stopped: press “Read again”, then swipe the card</translation>
    </message>
    <message>
        <source>第%1张卡已经写成，已保存</source>
        <translation>Card %1 was written; it is saved</translation>
    </message>
    <message>
        <source>这张卡刚才已核对过(第%1张)，不再计入</source>
        <translation>This card was checked just now (card %1); it is not counted again</translation>
    </message>
    <message>
        <source>空白卡: 没有写成</source>
        <translation>A blank card: not written</translation>
    </message>
    <message>
        <source>读不出这张卡: 请再刷一次；仍读不出就是没有写成</source>
        <translation>This card cannot be read: swipe it again; if it still cannot be read, it was not written</translation>
    </message>
    <message>
        <source>这张卡的数据不是下表中任何一张卡的</source>
        <translation>This card holds none of the cards below</translation>
    </message>
    <message>
        <source>全部核对完毕</source>
        <translation>Every card is checked</translation>
    </message>
    <message>
        <source>核对结果无法记入卡号账本(%1)，这张卡仍待核对</source>
        <translation>The check could not be recorded in the card record file (%1); the card is still to be checked</translation>
    </message>
    <message>
        <source>写卡提示：重写的卡已填入，请按“写卡”</source>
        <translation>Ready to write it again: press “Write”</translation>
    </message>
    <message>
        <source>核对: 已写成的卡已保存到%1</source>
        <translation>Check: the written card is saved to %1</translation>
    </message>
    <message>
        <source>选中它代表的卡，按“没有写成”；或刷下一张卡</source>
        <translation>Select the card it stands for and press “Not written”, or swipe the next card</translation>
    </message>
    <message>
        <source>这张卡已核对过，已保存，不再计入</source>
        <translation>This card was checked and saved before; it is not counted again</translation>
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
    <name>Failure</name>
    <message>
        <source>磁盘已满</source>
        <translation>The disk is full</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>文件或文件夹不存在</source>
        <translation>No such file or folder</translation>
    </message>
    <message>
        <source>路径中有一项不是文件夹</source>
        <translation>A part of the path is not a folder</translation>
    </message>
    <message>
        <source>磁盘读写出错</source>
        <translation>Disk read or write error</translation>
    </message>
    <message>
        <source>这是文件夹,不是文件</source>
        <translation>It is a folder, not a file</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>No such device</translation>
    </message>
    <message>
        <source>文件太大</source>
        <translation>The file is too large</translation>
    </message>
    <message>
        <source>设备或文件正忙</source>
        <translation>The device or file is busy</translation>
    </message>
    <message>
        <source>文件正被使用</source>
        <translation>The file is in use</translation>
    </message>
    <message>
        <source>文件已存在</source>
        <translation>The file exists already</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>The file name is too long</translation>
    </message>
    <message>
        <source>打开的文件太多</source>
        <translation>Too many files are open</translation>
    </message>
    <message>
        <source>不是普通文件(是管道或设备)</source>
        <translation>Not a plain file (a pipe or device)</translation>
    </message>
    <message>
        <source>设备已断开</source>
        <translation>The device was disconnected</translation>
    </message>
    <message>
        <source>没有这个串口</source>
        <translation>There is no such port</translation>
    </message>
    <message>
        <source>不是串口名</source>
        <translation>It is not a port name</translation>
    </message>
    <message>
        <source>串口没有打开</source>
        <translation>The port is not open</translation>
    </message>
    <message>
        <source>发送缓冲区已满</source>
        <translation>The send buffer is full</translation>
    </message>
    <message>
        <source>没有打开文件</source>
        <translation>No file is open</translation>
    </message>
    <message>
        <source>文件已被删除</source>
        <translation>The file was deleted</translation>
    </message>
    <message>
        <source>文件已被替换</source>
        <translation>The file was replaced</translation>
    </message>
    <message>
        <source>文件变短了</source>
        <translation>The file got shorter</translation>
    </message>
    <message>
        <source>文件已被修改</source>
        <translation>The file was changed</translation>
    </message>
    <message>
        <source>无法创建锁文件</source>
        <translation>The lock file cannot be created</translation>
    </message>
    <message>
        <source>无法检查文件: %1</source>
        <translation>The file cannot be checked: %1</translation>
    </message>
    <message>
        <source>文件太大(超过%1字节),不是设置文件</source>
        <translation>The file is too large (over %1 bytes) to be a settings file</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>open</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>read</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>write</translation>
    </message>
    <message>
        <source>创建</source>
        <translation>create</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>delete</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>replace</translation>
    </message>
    <message>
        <source>存盘</source>
        <translation>save to disk</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>use</translation>
    </message>
    <message>
        <source>另存</source>
        <translation>set aside</translation>
    </message>
    <message>
        <source>截去不完整的记录</source>
        <translation>cut the half-written record off</translation>
    </message>
    <message>
        <source>解码</source>
        <translation>decode</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>set up</translation>
    </message>
    <message>
        <source>复位设备</source>
        <translation>reset the device on</translation>
    </message>
    <message>
        <source>处理设备的回答</source>
        <translation>handle the device&apos;s reply on</translation>
    </message>
    <message>
        <source>无法%1 %2: %3</source>
        <translation>Cannot %1 %2: %3</translation>
    </message>
    <message>
        <source>超出磁盘配额</source>
        <translation>Disk quota exceeded</translation>
    </message>
    <message>
        <source>磁盘只读</source>
        <translation>The disk is read-only</translation>
    </message>
    <message>
        <source>不允许(文件可能被锁定)</source>
        <translation>Not allowed (the file may be locked)</translation>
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
        <translation>2. Each press of Write</translation>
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
        <translation>Close</translation>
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
        <translation>Open</translation>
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
        <translation>KX-518 reader/writer</translation>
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
    <message>
        <source>文件中的行号(空行也算一行)</source>
        <translation>The line number in the file (blank lines count too)</translation>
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
        <translation>Applies at next start / 下次启动时生效</translation>
    </message>
</context>
</TS>
