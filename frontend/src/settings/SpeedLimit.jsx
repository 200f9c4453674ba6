import { useEffect, useState } from 'react';
import { InputNumber, Radio } from 'antd';
import { logFailure, ops } from '../host.js';
import { useLang } from '../i18n/index.js';
import { usePage } from '../state/context.js';

export const MIN_SPEED = 512;
export const MAX_SPEED = 10240;
// Sent when the field has been emptied.
export const EMPTY_SPEED = 1024;

// The download speed limit: no limit, or a limit in KB/s. Read from the preference once, when the
// drawer is created (the drawer holds this state, so the read does not wait for its controls);
// afterwards both fields follow the host's answers, each the answer of its newest request (an
// older request answered late is dropped). The host applies them to a running download at once.
export function useSpeedLimit() {
  const { actions } = usePage();
  const [limitOn, setLimitOn] = useState(false);
  const [maxSpeed, setMaxSpeed] = useState(0);

  useEffect(() => {
    ops.GetPreference().then((preference) => {
      if (typeof preference?.enableSpeedLimit === 'boolean') setLimitOn(preference.enableSpeedLimit);
      if (typeof preference?.maxDownloadSpeed === 'number') setMaxSpeed(preference.maxDownloadSpeed);
    }, logFailure('GetPreference'));
  }, []);

  // Sends one setting; only the answer of the newest request of `kind` is shown.
  const send = (kind, request, show, name) => {
    const operation = actions.begin(kind);
    request().then((value) => {
      if (operation.current()) show(value);
    }, logFailure(name)).finally(operation.end);
  };

  const chooseLimit = (event) => {
    const on = event.target.value;
    send('speedLimit', () => ops.SetEnableSpeedLimit(on), setLimitOn, 'SetEnableSpeedLimit');
  };

  // The field reports a change only for a value inside the range while the user types, the
  // clamped value when it loses the focus, and null when it has been emptied.
  const changeSpeed = (value) => {
    send('maxSpeed', () => ops.SetMaxDownloadSpeed(value ?? EMPTY_SPEED), setMaxSpeed, 'SetMaxDownloadSpeed');
  };

  return { limitOn, maxSpeed, chooseLimit, changeSpeed };
}

export default function SpeedLimit({ limit }) {
  const { t } = useLang();
  const { limitOn, maxSpeed, chooseLimit, changeSpeed } = limit;
  return (
    <Radio.Group className="app-speed-limit" value={limitOn} onChange={chooseLimit}>
      <Radio className="app-speed-limit-off" value={false}>
        {t('unlimit')}
      </Radio>
      <Radio className="app-speed-limit-on" value={true}>
        <InputNumber
          className="app-speed-limit-number"
          size="small"
          min={MIN_SPEED}
          max={MAX_SPEED}
          precision={0}
          controls={false}
          disabled={!limitOn}
          value={maxSpeed}
          onChange={changeSpeed}
          suffix="KB/s"
        />
      </Radio>
    </Radio.Group>
  );
}
